// Numbers read by the form's grammar and nothing else, as typed into a
// number field (the tone text, read by the same grammar, is tested with the
// settings block).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/number_text.hpp"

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
      {"", 0, kept},         {"   ", 0, kept},       {"\v5", 2, 5},
      {"\f\v 5", 4, 5},      {"\v", 0, kept},       {"\x85" "5", 0, kept},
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

// What C's "%f" reads from a text, as the oracle: read or not, and the value.
struct Scanned {
  bool read;
  float value;
};
Scanned scanned(const std::string &text) {
  float v = kept;
  const bool read = std::sscanf(text.c_str(), "%f", &v) == 1;
  return {read, v};
}

// Every byte before a number: skipped exactly where C's reading skips it
// (space, \t, \n, \v, \f, \r), otherwise read as C reads it.
TEST(read_number, every_byte_before_a_number_as_c_reads_it) {
  for (int b = 0; b < 256; ++b) {
    const std::string text = std::string(1, static_cast<char>(b)) + "800";
    const Scanned want = scanned(text);
    float v = kept;
    const std::size_t used = read_number({text.data(), text.size()}, v);
    EXPECT_EQ(used != 0, want.read) << "byte " << b;
    EXPECT_EQ(v, want.value) << "byte " << b;
  }
}

}  // namespace
