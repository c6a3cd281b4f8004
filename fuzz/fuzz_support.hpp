// Shared by the fuzz targets: abort with a message when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "image/settings.hpp"

#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__,       \
                   __LINE__, #cond);                                        \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

// The bytes the form's editor may change: the four text fields.
inline bool in_text_field(std::size_t k) {
  return (k >= 115 && k < 150) || (k >= 153 && k < 185) || (k >= 209 && k < 259) ||
         (k >= 260 && k < 310);
}

// The bytes encode_settings may write, besides the text fields.
inline bool in_block(std::size_t k) {
  constexpr std::size_t single[] = {71, 113, 186, 207, 209, 260, 318, 324, 327, 1692};
  for (std::size_t s : single)
    if (k == s) return true;
  return k >= 194 && k < 207;
}

// 4, 4 and 3 characters separated by commas, each all digits or a leading
// '-' and digits, and ']' at byte 207.
inline void check_tone_text() {
  constexpr std::size_t starts[] = {194, 199, 204}, widths[] = {4, 4, 3};
  for (int n = 0; n < 3; ++n) {
    for (std::size_t k = 0; k < widths[n]; ++k) {
      const unsigned char c = voxam_bin[starts[n] + k];
      FUZZ_CHECK((c >= '0' && c <= '9') || (k == 0 && c == '-'));
    }
    if (n < 2) FUZZ_CHECK(voxam_bin[starts[n] + widths[n]] == ',');
  }
  FUZZ_CHECK(voxam_bin[207] == ']');
}


// Input of the image targets: two bytes of image length (0 to 2048, low
// byte first), then the image. Loads and decodes it as the start does and
// returns the image's length; data and size are left at what follows.
inline std::size_t take_image(const std::uint8_t *&data, std::size_t &size) {
  std::size_t n = (data[0] | data[1] << 8) % (image_max + 1);
  data += 2;
  size -= 2;
  if (n > size) n = size;
  reset_image_state();
  std::memcpy(voxam_bin.data(), data, n);
  len = static_cast<std::int16_t>(n);
  decode_settings();
  return n;
}
