// Any image and any key stream through the whole form and loop, ending in Q
// (the key source answers Esc and Q once the stream is used up). Whenever a
// key is awaited, the settings, the text fields and an entry's text are what
// the loop's reference (reference_loop.hpp) makes of the keys so far, and
// between options the cursor is hidden and every value cell of the screen
// shows the value as the reference writes it; the loop ends on the key
// where the reference ends. Then the settings are encoded as S does: no
// byte outside the settings block changes, and the tone text is well formed.
//
// Input: two bytes of image length (0 to 2048), the image, then the keys.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "fuzz_support.hpp"
#include "image/settings.hpp"
#include "reference_loop.hpp"

namespace {

struct Keys {
  const int *codes;
  std::size_t count, read;
} keys_in;

ref::Loop model;

int code_at(std::size_t m) {
  return m < keys_in.count ? keys_in.codes[m] : (m - keys_in.count) % 2 == 0 ? 27 : 'Q';
}

// The bytes that move the cursor when shown would move the form's cells
// too: in the text fields they are made other bytes.
void plain_text_fields() {
  constexpr std::size_t fields[][2] = {{115, 150}, {153, 186}, {209, 259}, {260, 310}};
  for (const auto &f : fields)
    for (std::size_t k = f[0]; k < f[1]; ++k) {
      const unsigned char b = voxam_bin[k];
      if (b == 7 || b == 8 || b == 10 || b == 13)
        voxam_bin[k] = static_cast<unsigned char>(b + 100);
    }
}

void check_settings() {
  FUZZ_CHECK(settings.plus == model.plus);
  FUZZ_CHECK(settings.answer_mode == model.answer_mode);
  FUZZ_CHECK(settings.beep == model.beep);
  FUZZ_CHECK(settings.weiter_mode == model.weiter_mode);
  FUZZ_CHECK(settings.fn_key == model.fn_key);
  FUZZ_CHECK(ref::same(settings.freq1, model.freq1));
  FUZZ_CHECK(ref::same(settings.freq2, model.freq2));
  FUZZ_CHECK(ref::same(settings.dauer, model.dauer));
  FUZZ_CHECK(ref::same(settings.weiter_delay, model.weiter_delay));
  FUZZ_CHECK(settings.weiter_delay_edited == model.delay_edited);
}

// The image as the reference holds it, a field being edited as its editor
// holds it: the text fields at every key, the whole image at the end.
void check_bytes(std::size_t from, std::size_t to) {
  const ref::TextOption *t = model.state == ref::Loop::editing ? model.text : nullptr;
  if (!t) {
    FUZZ_CHECK(std::memcmp(voxam_bin.data() + from, model.bin + from, to - from) == 0);
    return;
  }
  const auto at = static_cast<std::size_t>(t->offset), width = static_cast<std::size_t>(t->width);
  FUZZ_CHECK(std::memcmp(voxam_bin.data() + from, model.bin + from, at - from) == 0);
  FUZZ_CHECK(std::memcmp(voxam_bin.data() + at, model.ed.field, width) == 0);
  FUZZ_CHECK(std::memcmp(voxam_bin.data() + at + width, model.bin + at + width, to - at - width) ==
             0);
}

void check_entry() {
  if (model.state == ref::Loop::editing && model.number)
    FUZZ_CHECK(std::memcmp(dummy, model.ed.field, static_cast<std::size_t>(model.number->width)) ==
               0);
}

void check_cells(int col, int row, const char *text, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    FUZZ_CHECK(screen.cells[row - 1][col - 1 + static_cast<int>(k)].ch ==
               static_cast<unsigned char>(text[k]));
}

// Between options: every value as the reference shows it.
void check_screen() {
  FUZZ_CHECK(screen.shape == shape_hidden);
  ref::Shown shown[9];
  const int n = ref::shown_values(model, shown);
  for (int k = 0; k < n; ++k) {
    const ref::Shown &s = shown[k];
    if (std::strlen(s.text) == static_cast<std::size_t>(s.width))
      check_cells(s.col, s.row, s.text, std::strlen(s.text));
  }
  for (const ref::TextOption &t : ref::text_options)
    check_cells(t.col, t.row, reinterpret_cast<const char *>(model.bin) + t.offset,
                static_cast<std::size_t>(t.shown));
}

// The reference takes the key read last; the loop waits for the next. A
// key that is no option (or an extended key's second code) writes nothing
// on the screen; after any other the image, the entry and the screen are
// checked whole.
void check_key() {
  static unsigned long writes_seen;
  bool quiet = false;
  if (keys_in.read > 0) {
    const int code = code_at(keys_in.read - 1);
    const int key = code >= 'a' && code <= 'z' ? code - 32 : code;
    quiet = model.state == ref::Loop::discarding ||
            (model.state == ref::Loop::waiting && !(key >= 'A' && key <= 'M'));
    ref::loop_key(model, code);
  }
  ++keys_in.read;
  FUZZ_CHECK(model.state != ref::Loop::ended);
  check_settings();
  if (quiet) {
    FUZZ_CHECK(screen.cell_writes == writes_seen);
  } else {
    check_bytes(115, 310);
    check_entry();
    if (model.state == ref::Loop::waiting) check_screen();
  }
  writes_seen = screen.cell_writes;
  FUZZ_CHECK(screen.x >= 1 && screen.x <= screen_cols);
  FUZZ_CHECK(screen.y >= 1 && screen.y <= screen_rows);
}

void start_model() {
  model = {};
  model.plus = settings.plus;
  model.answer_mode = settings.answer_mode;
  model.beep = settings.beep;
  model.weiter_mode = settings.weiter_mode;
  model.fn_key = settings.fn_key;
  model.freq1 = settings.freq1;
  model.freq2 = settings.freq2;
  model.dauer = settings.dauer;
  model.weiter_delay = settings.weiter_delay;
  std::memcpy(model.bin, voxam_bin.data(), image_max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = take_image(data, size);
  plain_text_fields();
  start_model();

  static int keys[8192];
  std::size_t nk = 0;
  for (std::size_t k = n; k < size && nk < 8192; ++k) keys[nk++] = data[k];
  keys_in = {keys, nk, 0};
  console_reset();
  console_script(std::span<const int>(keys, nk), check_key);
  draw_form();
  command_loop();
  ref::loop_key(model, code_at(keys_in.read - 1));
  FUZZ_CHECK(model.state == ref::Loop::ended);
  FUZZ_CHECK(i == model.end_key);
  check_settings();
  check_bytes(0, image_max);

  static unsigned char before_encode[image_max];
  std::memcpy(before_encode, voxam_bin.data(), image_max);
  encode_settings();
  for (std::size_t k = 0; k < image_max; ++k)
    if (!in_block(k)) FUZZ_CHECK(voxam_bin[k] == before_encode[k]);
  check_tone_text();
  return 0;
}
