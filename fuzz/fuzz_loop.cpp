// Any image and any key stream through the whole form and loop, ending in Q
// (the key source answers Esc and Q once the stream is used up). Nothing may
// crash; voxam_bin changes only inside the four text fields; every setting
// is what the loop can produce or what the image gave; the cursor never
// leaves the 80 x 25 screen. Then the settings are encoded as S does: no
// byte outside the settings block changes, and the tone text is well formed.
//
// Input: two bytes of image length (0 to 2048), the image, then the keys.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "fuzz_support.hpp"
#include "image/settings.hpp"

namespace {

bool in_fn_key_cycle(int key) {
  return (key >= 59 && key <= 68) || (key >= 84 && key <= 93) || (key >= 133 && key <= 136);
}

// A float setting is its start value, or inside the limits of its entry.
bool float_ok(float now, float start, float min, float max) {
  if (now == start || (std::isnan(now) && std::isnan(start))) return true;
  return now >= min && now <= max;
}

void check_cursor() {
  FUZZ_CHECK(screen.x >= 1 && screen.x <= screen_cols);
  FUZZ_CHECK(screen.y >= 1 && screen.y <= screen_rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = take_image(data, size);
  static unsigned char start_bin[image_max];
  std::memcpy(start_bin, voxam_bin.data(), image_max);
  const std::int16_t plus0 = settings.plus, mode0 = settings.answer_mode, fn0 = settings.fn_key;
  const float f1 = settings.freq1, f2 = settings.freq2, d0 = settings.dauer,
              w0 = settings.weiter_delay;

  static int keys[8192];
  std::size_t nk = 0;
  for (std::size_t k = n; k < size && nk < 8192; ++k) keys[nk++] = data[k];
  console_reset();
  console_script(std::span<const int>(keys, nk), check_cursor);
  draw_form();
  command_loop();

  FUZZ_CHECK(i == 'Q' || i == 'S');
  for (std::size_t k = 0; k < image_max; ++k)
    if (!in_text_field(k)) FUZZ_CHECK(voxam_bin[k] == start_bin[k]);
  FUZZ_CHECK(settings.plus == plus0 || settings.plus == 1 - plus0);
  FUZZ_CHECK((settings.answer_mode >= 0 && settings.answer_mode <= 3) ||
             settings.answer_mode == mode0);
  FUZZ_CHECK(mode0 >= 0 && mode0 <= 3);
  FUZZ_CHECK(settings.beep == 0 || settings.beep == 1);
  FUZZ_CHECK(settings.weiter_mode == 0 || settings.weiter_mode == 1);
  FUZZ_CHECK(in_fn_key_cycle(settings.fn_key) || settings.fn_key >= fn0);
  FUZZ_CHECK(float_ok(settings.freq1, f1, 200, 3300));
  FUZZ_CHECK(float_ok(settings.freq2, f2, 200, 3300));
  FUZZ_CHECK(float_ok(settings.dauer, d0, 0.1f, 25.5f));
  FUZZ_CHECK(float_ok(settings.weiter_delay, w0, 0.1f, 14));
  check_cursor();

  static unsigned char before_encode[image_max];
  std::memcpy(before_encode, voxam_bin.data(), image_max);
  encode_settings();
  for (std::size_t k = 0; k < image_max; ++k)
    if (!in_block(k)) FUZZ_CHECK(voxam_bin[k] == before_encode[k]);
  check_tone_text();
  return 0;
}
