// Numbers read by the form's grammar and nothing else: as typed into a
// number field, and as the tone text holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "image/number_text.hpp"
#include "image/settings.hpp"
#include "support.hpp"

namespace {

constexpr float kept = -12345.0f;  // the value before: shows where it is kept
constexpr float inf = std::numeric_limits<float>::infinity();

struct ReadCase {
  const char *text;
  std::size_t used;
  float value;
};

TEST(read_number, the_grammar_and_nothing_else) {
  const ReadCase cases[] = {
      // text         used value
      {"800", 3, 800},       {"  44", 4, 44},        {"\t\r\n5", 4, 5},
      {"+7", 2, 7},          {"-5", 2, -5},          {"2,5", 1, 2},
      {"2.5", 3, 2.5f},      {".5", 2, 0.5f},        {"5.", 2, 5},
      {"1e3", 3, 1000},      {"9e3", 3, 9000},       {"1E-1", 4, 0.1f},
      {"1e", 1, 1},          {"2.5e+", 3, 2.5f},     {"3e-x", 1, 3},
      {"800Hz", 3, 800},     {"0x10", 1, 0},         {"0x", 1, 0},
      {"1e99", 4, inf},      {"-1e99", 5, -inf},     {"1e-99", 5, 0},
      {"0.1", 3, 0.1f},      {"14.00", 5, 14},       {"00800", 5, 800},
      {".", 0, kept},        {"-", 0, kept},         {"+.", 0, kept},
      {"inf", 0, kept},      {"nan", 0, kept},       {"INF", 0, kept},
      {"", 0, kept},         {"   ", 0, kept},       {"\v5", 0, kept},
      {"e5", 0, kept},       {"--5", 0, kept},       {",5", 0, kept},
  };
  for (const ReadCase &c : cases) {
    float v = kept;
    EXPECT_EQ(read_number({c.text, std::strlen(c.text)}, v), c.used) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(read_number, reads_nothing_past_its_text) {
  const char text[] = {'1', '2', '3'};  // no terminator behind it
  float v = 0;
  EXPECT_EQ(read_number({text, 2}, v), 2u);
  EXPECT_EQ(v, 12);
  const char with_zero[] = {'4', '\0', '5'};
  EXPECT_EQ(read_number({with_zero, 3}, v), 1u);
  EXPECT_EQ(v, 4);
}

// An entry typed into F, H or L (as the first key clears the field) and
// Enter: the value it gives, and the bytes a save writes for it.
struct EntryCase {
  int option;
  const char *typed;
  float value;
  const char *tone;  // bytes 194..207 after the save; nullptr: not checked
  int ticks;         // byte 327 after the save; -1: not checked
};

TEST(number_entry, typed_text_gives_value_and_saved_bytes) {
  const EntryCase cases[] = {
      // option typed    value  tone text              ticks
      {'F', "44", 200, "0200,1200,010]", -1},
      {'F', "9e3", 3300, "3300,1200,010]", -1},
      {'F', "1e3", 1000, "1000,1200,010]", -1},
      {'F', "-5", 200, "0200,1200,010]", -1},
      {'F', "2,5", 200, "0200,1200,010]", -1},
      {'F', "1e", 200, "0200,1200,010]", -1},
      {'F', "inf", 800, "0800,1200,010]", -1},   // no number: the old value
      {'F', "nan", 800, "0800,1200,010]", -1},
      {'F', "0x", 200, "0200,1200,010]", -1},    // reads 0, forced to 200
      {'F', "abc", 800, "0800,1200,010]", -1},
      {'F', " 900", 900, "0900,1200,010]", -1},
      {'H', "0x10", 0.1f, "0800,1200,001]", -1},
      {'H', "2,5", 2, "0800,1200,020]", -1},
      {'H', "2.5e", 2.5f, "0800,1200,025]", -1},
      {'H', "30", 25.5f, "0800,1200,255]", -1},
      {'H', "0", 0.1f, "0800,1200,001]", -1},
      {'L', "INF", 27 / 18.2f, nullptr, 26},  // no number: 27 ticks kept, then cut to 26
      {'L', "20", 14, nullptr, 254},
      {'L', "0.05", 0.1f, nullptr, 1},
      {'L', "2.5", 2.5f, nullptr, 45},
      {'L', "1e1", 10, nullptr, 182},
  };
  for (const EntryCase &c : cases) {
    fresh_state();
    put_image(make_image({}));
    decode_settings();
    draw_form();
    std::vector<int> keys{c.option};
    for (const char *t = c.typed; *t; ++t) keys.push_back(*t);
    keys.insert(keys.end(), {13, 'Q'});
    console_script(keys);
    command_loop();
    const float got = c.option == 'F' ? freq1 : c.option == 'H' ? dauer : weiter_delay;
    EXPECT_NEAR(got, c.value, 1e-5) << char(c.option) << " " << c.typed;
    encode_settings();
    if (c.tone) {
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(voxam_bin.data()) + 194, 14), c.tone)
          << char(c.option) << " " << c.typed;
    }
    if (c.ticks >= 0) {
      EXPECT_EQ(voxam_bin[327], c.ticks) << char(c.option) << " " << c.typed;
    }
  }
}

struct ToneCase {
  const char *tone;
  float f1, f2, d;
};

TEST(decode_settings, tone_text_by_the_grammar) {
  const ToneCase cases[] = {
      {"0800,1200,010]", 800, 1200, 1.0f},
      {"0200,3300,015]", 200, 3300, 1.5f},
      {" 800, 1200,\n10]", 800, 1200, 1.0f},
      {"0x10,0800,010]", 0, 0, 0},         // 0 read, then x: the rest is not read
      {"inf,nan,010]", 0, 0, 0},
      {"0800;1200,010]", 800, 0, 0},
      {"0800,1200.5e1,3]", 800, 12005, 0.3f},
      {"-005,+100,1e1]", -5, 100, 1.0f},
      {",,,", 0, 0, 0},
  };
  for (const ToneCase &c : cases) {
    fresh_state();
    put_image(make_image({.tone = c.tone}));
    decode_settings();
    EXPECT_EQ(freq1, c.f1) << c.tone;
    EXPECT_EQ(freq2, c.f2) << c.tone;
    EXPECT_NEAR(dauer, c.d, 1e-6) << c.tone;
  }
}

}  // namespace
