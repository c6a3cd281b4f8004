// Decoding and encoding of the settings block. Every byte the block does not
// name belongs to the resident program and is never touched here.
#include "image/settings.hpp"

#include <span>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/number_text.hpp"

inline namespace vz {
ImageBytes voxam_bin{};
std::int16_t len = 0;
Settings settings{};
Settings start_settings{};
}  // namespace vz

namespace {

// The image as it was read, for the start copy's texts.
ImageBytes start_image{};

char *field_at(ImageBytes &bin, std::size_t off) {
  return reinterpret_cast<char *>(bin.data() + off);
}

// The answer mode's bytes are the table's; every row decodes to its mode,
// with either model.
constexpr bool answer_bytes_decode() {
  for (std::int16_t mode = 0; mode < 4; ++mode)
    for (const std::int16_t plus : {std::int16_t{0}, std::int16_t{1}}) {
      const AnswerBytes b = answer_bytes[mode];
      const int select = b.select == select_by_model ? model_select(plus) : b.select;
      if (answer_mode_of(static_cast<unsigned char>(select), b.klass) != mode) return false;
    }
  return std::size(answer_bytes) == 4;
}
static_assert(answer_bytes_decode());

unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

// The tone text: three numbers by the number grammar, the first two each
// followed directly by a comma. Reading stops at the first character that
// does not fit; numbers that are not read keep their values. The reader is
// bounded by the buffer, so a damaged image whose tail is one endless number
// or white space cannot be read past its end.
void decode_tone(Settings &to, const ImageBytes &bin) {
  std::span<const char> text(reinterpret_cast<const char *>(bin.data()) + offset::tone,
                             image_max - offset::tone);
  float *const values[] = {&to.freq1, &to.freq2, &to.dauer};
  for (std::size_t v = 0; v < std::size(values); ++v) {
    const std::size_t used = read_number(text, *values[v]);
    if (used == 0) return;
    text = text.subspan(used);
    if (v + 1 < std::size(values)) {
      if (text.empty() || text[0] != ',') return;
      text = text.subspan(1);
    }
  }
}

// One number of the tone text, zero padded to `width` characters (a
// negative one that fits keeps its sign: -5 is "-005"). A value that does
// not fit (only a damaged image gives one) is written as the nearest value
// that does: too large or infinite as all nines, a negative one too wide,
// or one that is not a number, as 0. The text thus never runs past the
// closing bracket.
void encode_tone_number(double v, int width, char *out) {
  constexpr double all_nines[] = {0, 9, 99, 999, 9999};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%0*.0f", width, v);
  if (n != width || !std::isfinite(v)) {
    double kept = (std::isnan(v) || v < 0) ? 0 : all_nines[width];
    std::snprintf(text, sizeof text, "%0*.0f", width, kept);
  }
  std::memcpy(out, text, static_cast<std::size_t>(width));
}

void encode_tone(const Settings &s, ImageBytes &bin) {
  char *out = field_at(bin, offset::tone);
  encode_tone_number(s.freq1, 4, out);
  out[4] = ',';
  encode_tone_number(s.freq2, 4, out + 5);
  out[9] = ',';
  encode_tone_number(in_tenths(s.dauer), 3, out + 10);
  bin[offset::tone_bracket] = ']';
}

bool all_spaces(const char *field, int width) {
  for (int k = 0; k < width; ++k)
    if (field[k] != ' ') return false;
  return true;
}

// A text edited in another copy of the image is brought into `bin`; one
// edited in place is already there.
void copy_text(ImageBytes &bin, std::size_t off, const char *text, int width) {
  char *field = field_at(bin, off);
  if (text && text != field) std::memcpy(field, text, static_cast<std::size_t>(width));
}

// A file name of 50 spaces is saved with 0 in its first byte.
void encode_file_name(ImageBytes &bin, std::size_t off, const char *text) {
  copy_text(bin, off, text, file_name_width);
  if (all_spaces(field_at(bin, off), file_name_width)) bin[off] = 0;
}

// Byte 318 follows the model unless the mode names its own letter; a mode
// without a row (the loop never gives one) changes neither byte otherwise.
void encode_answer_mode(const Settings &s, ImageBytes &bin) {
  bin[offset::answer_select] = model_select(s.plus);
  if (s.answer_mode < 0 || s.answer_mode >= static_cast<int>(std::size(answer_bytes))) return;
  const AnswerBytes b = answer_bytes[s.answer_mode];
  if (b.select != select_by_model) bin[offset::answer_select] = low_byte(b.select);
  bin[offset::answer_class] = b.klass;
}

}  // namespace

void point_texts(Settings &s, ImageBytes &bin) {
  s.hallo_file = field_at(bin, offset::hallo_file);
  s.weiter_file = field_at(bin, offset::weiter_file);
  s.weiter_cmd = field_at(bin, offset::weiter_cmd);
  s.hangup_cmd = field_at(bin, offset::hangup_cmd);
}

void decode_settings(Settings &to, ImageBytes &bin) {
  point_texts(to, bin);
  if (*to.hallo_file == 0) *to.hallo_file = ' ';
  if (*to.weiter_file == 0) *to.weiter_file = ' ';
  to.plus = bin[offset::modem];
  to.beep = bin[offset::beep] != 0;
  to.weiter_mode = bin[offset::weiter_method] != 0;
  to.fn_key = bin[offset::fn_key];
  to.answer_mode = answer_mode_of(bin[offset::answer_select], bin[offset::answer_class]);
  decode_tone(to, bin);
  to.dauer = to.dauer / 10;
  set_delay_ticks(to, bin[offset::delay]);
}

void encode_settings(const Settings &from, ImageBytes &bin) {
  encode_file_name(bin, offset::hallo_file, from.hallo_file);
  encode_file_name(bin, offset::weiter_file, from.weiter_file);
  copy_text(bin, offset::weiter_cmd, from.weiter_cmd, weiter_cmd_width);
  copy_text(bin, offset::hangup_cmd, from.hangup_cmd, hangup_cmd_width);
  bin[offset::modem] = low_byte(from.plus);
  bin[offset::beep] = low_byte(from.beep * 65);
  bin[offset::weiter_method] = low_byte(from.weiter_mode * 65);
  bin[offset::delay] = delay_ticks_now(from);
  bin[offset::fn_key] = low_byte(from.fn_key);
  encode_tone(from, bin);
  encode_answer_mode(from, bin);
}

void decode_settings() { decode_settings(settings, voxam_bin); }
void encode_settings() { encode_settings(settings, voxam_bin); }

void keep_start_settings() {
  start_image = voxam_bin;
  start_settings = settings;
  point_texts(start_settings, start_image);
}

unsigned char delay_ticks_now(const Settings &s) {
  return s.weiter_delay_edited ? delay_ticks(s.weiter_delay) : s.weiter_ticks;
}

// The volatile store rounds the product to binary64: an x87 unit (32-bit
// x86) would keep it in 80 bits, where 10 s times 18.2 is just below 182
// and cuts to 181; this unit is also built without fused multiply-add
// (-ffp-contract=off), which would skip the rounding on other machines.
double in_ticks(float seconds) {
  volatile double product = static_cast<double>(seconds) * ticks_per_second;
  return product;
}

// The loop keeps the delay within 0.1 to 14 s; anything else is pinned so
// the cast stays defined.
unsigned char delay_ticks(float seconds) {
  double t = in_ticks(seconds);
  if (!(t >= 0)) t = 0;
  if (t > 255) t = 255;
  return static_cast<unsigned char>(t);
}

// As in_ticks, and for the same reason, the product is binary64: in 32 bits
// it would be rounded to 24 bits, which puts a value just below a half
// (0.35 s: 3.4999999 tenths) onto the half, and so saves 004 where the form
// shows 0.3, while an x87 unit keeps it unrounded and saves 003. In binary64
// it is exact (24 bits times 10 need 28), the same on every machine with or
// without a wider unit or a fused multiply-add, and "%.0f" of it rounds as
// "%.1f" of the seconds does.
double in_tenths(float seconds) { return static_cast<double>(seconds) * 10; }

void set_delay_ticks(Settings &s, unsigned char ticks) {
  s.weiter_ticks = ticks;
  s.weiter_delay = static_cast<float>(ticks / ticks_per_second);
  s.weiter_delay_edited = false;
}

SettingsState settings_state() { return {voxam_bin, len, settings}; }

void restore_settings(const SettingsState &s) {
  voxam_bin = s.bin;
  len = s.len;
  settings = s.values;
}

void reset_image_state() {
  voxam_bin.fill(0);
  len = 0;
  settings = {};
  start_settings = {};
}

ImageLook image_look() { return image_look(voxam_bin, len); }

ImageLook image_look(const ImageBytes &bin, std::int16_t length) {
  if (length < 0 || static_cast<std::size_t>(length) < image_min) return ImageLook::too_short;
  constexpr char form[] = "9999,9999,999]";  // 9: a digit; the bracket at 207
  static_assert(sizeof form - 1 == offset::tone_bracket + 1 - offset::tone);
  for (std::size_t k = 0; k < sizeof form - 1; ++k) {
    const unsigned char b = bin[offset::tone + k];
    const bool fits = form[k] == '9' ? b >= '0' && b <= '9' : b == form[k];
    if (!fits) return ImageLook::no_tone_text;
  }
  return ImageLook::image;
}
