// Any image and any --set arguments (names and values). A refused argument
// changes nothing at all; an accepted one leaves a well-formed settings
// block once encoded, and no byte outside the block and the text fields
// changes. Printing and setting back every line then changes nothing more.
//
// Input: two bytes of image length (0 to 2048), the image, then arguments
// separated by newlines.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = take_image(data, size);
  static unsigned char start[image_max];
  std::memcpy(start, voxam_bin.data(), image_max);

  static char arg[4096];
  char why[1024];
  for (std::size_t k = n; k < size;) {
    std::size_t e = k;
    while (e < size && data[e] != '\n') ++e;
    const std::size_t m = e - k < sizeof arg - 1 ? e - k : sizeof arg - 1;
    std::memcpy(arg, data + k, m);
    arg[m] = '\0';
    k = e + 1;
    const SettingsState before = settings_state();
    if (!apply_setting(settings, arg, why, sizeof why)) {
      FUZZ_CHECK(settings_state() == before);
      FUZZ_CHECK(why[0] != '\0');
    }
  }
  FUZZ_CHECK(settings.answer_mode >= 0 && settings.answer_mode <= 3);

  // Every printed line sets back to what is there.
  const SettingsState kept = settings_state();
  for (const Setting &s : all_settings()) {
    char line[512];
    setting_line(s, settings, line, sizeof line);
    FUZZ_CHECK(apply_setting(settings, line, why, sizeof why));
  }
  encode_settings();
  static unsigned char set_back[image_max];
  std::memcpy(set_back, voxam_bin.data(), image_max);
  restore_settings(kept);
  encode_settings();
  FUZZ_CHECK(std::memcmp(set_back, voxam_bin.data(), image_max) == 0);
  for (std::size_t k = 0; k < image_max; ++k)
    if (!in_block(k) && !in_text_field(k)) FUZZ_CHECK(voxam_bin[k] == start[k]);
  check_tone_text();
  return 0;
}
