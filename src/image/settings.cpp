// Decoding and encoding of the settings block. Every byte the block does not
// name belongs to the resident program and is never touched here.
#include "image/settings.hpp"

#include <span>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/number_text.hpp"

inline namespace vz {
std::array<unsigned char, image_max> voxam_bin{};
std::int16_t len = 0;

std::int16_t plus = 0, answer_mode = 0, beep = 0, weiter_mode = 0, fn_key = 0;
float freq1 = 0, freq2 = 0, dauer = 0, weiter_delay = 0;
bool weiter_delay_edited = false;
char *hallo_file = nullptr, *weiter_file = nullptr;
char *weiter_cmd = nullptr, *hangup_cmd = nullptr;
}  // namespace vz

namespace {

// The tick count the delay was read as, written back while it is unedited.
unsigned char weiter_ticks = 0;

char *field_at(std::size_t off) {
  return reinterpret_cast<char *>(voxam_bin.data() + off);
}

unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

// The tone text: three numbers by the number grammar, the first two each
// followed directly by a comma. Reading stops at the first character that
// does not fit; numbers that are not read keep their values. The reader is
// bounded by the buffer, so a damaged image whose tail is one endless number
// or white space cannot be read past its end.
void decode_tone() {
  std::span<const char> text(reinterpret_cast<const char *>(voxam_bin.data()) + offset::tone,
                             image_max - offset::tone);
  float *const values[] = {&freq1, &freq2, &dauer};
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

void encode_tone() {
  char *out = field_at(offset::tone);
  encode_tone_number(freq1, 4, out);
  out[4] = ',';
  encode_tone_number(freq2, 4, out + 5);
  out[9] = ',';
  encode_tone_number(in_tenths(dauer), 3, out + 10);
  voxam_bin[offset::tone_bracket] = ']';
}

// Whole ticks of an edited delay, truncated toward zero. The loop keeps the
// delay within 0.1 to 14 s; anything else is pinned so the cast stays defined.
unsigned char delay_ticks(float seconds) {
  double t = in_ticks(seconds);
  if (!(t >= 0)) t = 0;
  if (t > 255) t = 255;
  return static_cast<unsigned char>(t);
}

bool all_spaces(const char *field, int width) {
  for (int k = 0; k < width; ++k)
    if (field[k] != ' ') return false;
  return true;
}

}  // namespace

void decode_settings() {
  hallo_file = field_at(offset::hallo_file);
  if (*hallo_file == 0) *hallo_file = ' ';
  weiter_file = field_at(offset::weiter_file);
  if (*weiter_file == 0) *weiter_file = ' ';
  weiter_cmd = field_at(offset::weiter_cmd);
  hangup_cmd = field_at(offset::hangup_cmd);
  plus = voxam_bin[offset::modem];
  beep = voxam_bin[offset::beep] != 0;
  weiter_mode = voxam_bin[offset::weiter_method] != 0;
  fn_key = voxam_bin[offset::fn_key];
  const unsigned char sel = voxam_bin[offset::answer_select];
  if (sel == 'q')
    answer_mode = 1;
  else if (sel == 's')
    answer_mode = 0;
  else
    answer_mode = voxam_bin[offset::answer_class] == '6' ? 3 : 2;
  decode_tone();
  dauer = dauer / 10;
  weiter_ticks = voxam_bin[offset::delay];
  weiter_delay = static_cast<float>(weiter_ticks / ticks_per_second);
  weiter_delay_edited = false;
}

void encode_settings() {
  if (all_spaces(hallo_file, file_name_width)) *hallo_file = 0;
  if (all_spaces(weiter_file, file_name_width)) *weiter_file = 0;
  voxam_bin[offset::modem] = low_byte(plus);
  voxam_bin[offset::answer_select] = plus != 0 ? 0 : 1;
  voxam_bin[offset::beep] = low_byte(beep * 65);
  voxam_bin[offset::weiter_method] = low_byte(weiter_mode * 65);
  voxam_bin[offset::delay] = delay_ticks_now();
  voxam_bin[offset::fn_key] = low_byte(fn_key);
  encode_tone();
  switch (answer_mode) {
    case 0: voxam_bin[offset::answer_select] = 's'; voxam_bin[offset::answer_class] = '6'; break;
    case 1: voxam_bin[offset::answer_select] = 'q'; voxam_bin[offset::answer_class] = '6'; break;
    case 2: voxam_bin[offset::answer_class] = '0'; break;
    case 3: voxam_bin[offset::answer_class] = '6'; break;
    default: break;
  }
}

unsigned char delay_ticks_now() {
  return weiter_delay_edited ? delay_ticks(weiter_delay) : weiter_ticks;
}

// The volatile store rounds the product to binary64: an x87 unit (32-bit
// x86) would keep it in 80 bits, where 10 s times 18.2 is just below 182
// and cuts to 181; this unit is also built without fused multiply-add
// (-ffp-contract=off), which would skip the rounding on other machines.
double in_ticks(float seconds) {
  volatile double product = static_cast<double>(seconds) * ticks_per_second;
  return product;
}

// As in_ticks, and for the same reason, the product is binary64: in 32 bits
// it would be rounded to 24 bits, which puts a value just below a half
// (0.35 s: 3.4999999 tenths) onto the half, and so saves 004 where the form
// shows 0.3, while an x87 unit keeps it unrounded and saves 003. In binary64
// it is exact (24 bits times 10 need 28), the same on every machine with or
// without a wider unit or a fused multiply-add, and "%.0f" of it rounds as
// "%.1f" of the seconds does.
double in_tenths(float seconds) { return static_cast<double>(seconds) * 10; }

void set_delay_ticks(unsigned char ticks) {
  weiter_ticks = ticks;
  weiter_delay = static_cast<float>(ticks / ticks_per_second);
  weiter_delay_edited = false;
}

SettingsState settings_state() {
  return {voxam_bin, len, plus, answer_mode, beep, weiter_mode, fn_key, freq1, freq2,
          dauer, weiter_delay, weiter_delay_edited, weiter_ticks};
}

void restore_settings(const SettingsState &s) {
  voxam_bin = s.bin;
  len = s.len;
  plus = s.plus, answer_mode = s.answer_mode, beep = s.beep;
  weiter_mode = s.weiter_mode, fn_key = s.fn_key;
  freq1 = s.freq1, freq2 = s.freq2, dauer = s.dauer, weiter_delay = s.weiter_delay;
  weiter_delay_edited = s.weiter_delay_edited;
  weiter_ticks = s.weiter_ticks;
}

void reset_image_state() {
  voxam_bin.fill(0);
  len = 0;
  plus = answer_mode = beep = weiter_mode = fn_key = 0;
  freq1 = freq2 = dauer = weiter_delay = 0;
  weiter_delay_edited = false;
  weiter_ticks = 0;
  hallo_file = weiter_file = weiter_cmd = hangup_cmd = nullptr;
}

ImageLook image_look() {
  if (static_cast<std::size_t>(len) < image_min) return ImageLook::too_short;
  constexpr char form[] = "9999,9999,999]";  // 9: a digit; the bracket at 207
  static_assert(sizeof form - 1 == offset::tone_bracket + 1 - offset::tone);
  for (std::size_t k = 0; k < sizeof form - 1; ++k) {
    const unsigned char b = voxam_bin[offset::tone + k];
    const bool fits = form[k] == '9' ? b >= '0' && b <= '9' : b == form[k];
    if (!fits) return ImageLook::no_tone_text;
  }
  return ImageLook::image;
}
