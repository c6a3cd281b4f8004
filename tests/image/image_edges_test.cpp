// The edges of what the image layer takes: which files are images (every
// byte of the tone text, every length), numbers printed with all the
// digits a float needs, and a --set value ending in white space.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "image/number_text.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"
#include "cli/setting_text.hpp"
#include "support.hpp"

namespace {

// The tone text of an image, place by place: a digit where a digit
// belongs (any of the ten), else the comma or the bracket.
TEST(image_look, every_byte_at_every_place_of_the_tone_text) {
  const std::string tone = "0900,1999,099]";
  for (std::size_t at = 0; at < tone.size(); ++at) {
    const bool digit_place = tone[at] >= '0' && tone[at] <= '9';
    for (int b = 0; b < 256; ++b) {
      std::string text = tone;
      text[at] = static_cast<char>(b);
      load(make_image({.tone = text.c_str()}));
      const bool fits = digit_place ? b >= '0' && b <= '9' : b == tone[at];
      EXPECT_EQ(image_look(), fits ? ImageLook::image : ImageLook::no_tone_text)
          << "byte " << b << " at " << offset::tone + at;
    }
  }
}

// An image reaches the function key's byte 1692: 1,693 bytes or more.
TEST(image_look, every_length_of_a_well_formed_file) {
  for (std::size_t n = 0; n <= image_max; ++n) {
    load(make_image({.size = n}));
    EXPECT_EQ(image_look(), n >= 1693 ? ImageLook::image : ImageLook::too_short) << n << " bytes";
  }
}

// The value of a printed number line, read back by the same grammar.
float printed_back(const Setting &s) {
  char line[512];
  setting_line(s, settings, line, sizeof line);
  const char *value = std::strchr(line, '=') + 1;
  float back = -1;
  EXPECT_EQ(read_number({value, std::strlen(value)}, back), std::strlen(value)) << line;
  return back;
}

// --print writes each number with as many digits as it needs to read back
// as the same float, up to the nine some floats need.
TEST(print_settings, every_number_reads_back_as_the_same_float) {
  load(make_image({.tone = "1000.00006,1200,010]"}));
  EXPECT_EQ(settings.freq1, 1000.00006f);
  char line[512];
  setting_line(setting_table[s_freq1], settings, line, sizeof line);
  EXPECT_STREQ(line, "freq1=1000.00006");
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int n = 0; n < 200000; ++n) {
    float v = 0;
    const std::uint32_t b = n < 64 ? std::bit_cast<std::uint32_t>(1000.00006f) - 32 + n : bits(rng);
    std::memcpy(&v, &b, sizeof v);
    if (v != v) continue;  // no number the grammar can give
    settings.freq1 = v;
    const float back = printed_back(setting_table[s_freq1]);
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << "bits " << b;
  }
}

// A --set value may end in the white space a shell line or a file leaves.
TEST(script, a_set_value_ending_in_a_tab_is_taken) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  fresh_state();
  EXPECT_EQ(run_set(set_command_line(f.c_str(), {"freq1=900\t"}), "vadizozo"), 0);
  EXPECT_EQ(read_file(f), make_image({.tone = "0900,1200,010]"}));
}

}  // namespace
