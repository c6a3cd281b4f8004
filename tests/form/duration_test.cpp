// The beep duration as the form shows it is what is saved and read back,
// and --set of the same text saves the same: over every text H's
// four-character field can hold, on every machine (also built -m32).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "form/options.hpp"
#include "image/settings.hpp"
#include "cli/setting_text.hpp"
#include "support.hpp"

namespace {

constexpr int Enter = 13;

std::string tone_digits() {
  return std::string(reinterpret_cast<const char *>(voxam_bin.data()) + offset::tone + 10, 3);
}

// The duration's cell on the form.
std::string duration_cell() {
  const Option &o = *option_for('H');
  return row_text(o.row).substr(static_cast<std::size_t>(o.col - 1), 4);
}

std::string shown(float seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%4.1f", static_cast<double>(seconds));
  return text;
}

// What H, the text, Enter leaves: the cell, then the saved tenths.
struct Entered {
  std::string cell, digits;
};

Entered enter_duration(const std::string &typed) {
  load(make_image({}));
  draw_form();
  std::vector<int> keys{'H'};
  keys.insert(keys.end(), typed.begin(), typed.end());
  keys.insert(keys.end(), {Enter, 'S'});
  console_script(keys);
  command_loop();
  Entered e{duration_cell(), ""};
  encode_settings();
  e.digits = tone_digits();
  return e;
}

// The tenths --set writes for the text, or "" where it refuses it.
std::string set_duration(const std::string &typed) {
  load(make_image({}));
  char why[512];
  if (!apply_setting(settings, ("beep_duration=" + typed).c_str(), why, sizeof why)) return "";
  encode_settings();
  return tone_digits();
}

// The saved tenths read back as the next run decodes them, in the form's cell.
std::string read_back(const std::string &digits) {
  const std::string tone = "0800,1200," + digits + "]";
  load(make_image({.tone = tone.c_str()}));
  return shown(settings.dauer);
}

void expect_agrees(const std::string &typed) {
  const Entered e = enter_duration(typed);
  EXPECT_EQ(read_back(e.digits), e.cell) << '"' << typed << "\" saved as " << e.digits;
  const std::string set = set_duration(typed);
  if (!set.empty()) {
    EXPECT_EQ(set, e.digits) << "--set beep_duration=" << typed;
  }
}

// Just below and just above a half tenth: a product formed in 32 bits
// rounds these up onto the half, then to the even neighbour.
TEST(duration, the_cell_the_saved_tenths_and_set_agree_near_halves) {
  const char *cases[][3] = {
      // typed   cell    saved
      {"0.35", " 0.3", "003"}, {"1.45", " 1.5", "015"}, {"2.55", " 2.5", "025"},
      {"0.15", " 0.2", "002"}, {"0.25", " 0.2", "002"}, {"1.25", " 1.2", "012"},
      {"0.75", " 0.8", "008"}, {"25.5", "25.5", "255"}, {"0.05", " 0.1", "001"},
  };
  for (const auto &[typed, cell, saved] : cases) {
    const Entered e = enter_duration(typed);
    EXPECT_EQ(e.cell, cell) << typed;
    EXPECT_EQ(e.digits, saved) << typed;
    expect_agrees(typed);
  }
}

// Every duration the tone text can hold, read and saved unedited, comes
// back as the same three digits, and the form shows it as they say.
TEST(duration, every_saved_tenth_reads_and_saves_as_itself) {
  for (int tenths = 0; tenths <= 999; ++tenths) {
    char digits[12], cell[16];  // room for any int: the compiler need not prove the range
    std::snprintf(digits, sizeof digits, "%03d", tenths);
    std::snprintf(cell, sizeof cell, "%2d.%d", tenths / 10, tenths % 10);
    EXPECT_EQ(read_back(digits), cell) << digits;
    encode_settings();
    EXPECT_EQ(tone_digits(), digits);
  }
}

// Every text of up to four characters of digits and a point that a user can
// type into the field.
TEST(duration, every_entry_of_digits_and_a_point_is_saved_as_shown) {
  constexpr char alphabet[] = "0123456789.";
  std::string typed;
  for (std::size_t n = 1; n <= 4; ++n) {
    std::vector<std::size_t> at(n, 0);
    for (;;) {
      typed.clear();
      for (std::size_t k : at) typed += alphabet[k];
      expect_agrees(typed);
      if (HasFailure()) return;  // one text is enough to see the fault
      std::size_t k = 0;
      while (k < n && ++at[k] == sizeof alphabet - 1) at[k++] = 0;
      if (k == n) break;
    }
  }
}

// The tenths saved for a duration as the tone text holds them.
void expect_saved_as_shown(float v) {
  settings.dauer = v;
  encode_settings();
  std::string want = shown(v);  // " 0.3", "25.5": as the tone text's 003, 255
  want.erase(want.find('.'), 1);
  for (char &c : want) c = c == ' ' ? '0' : c;
  EXPECT_EQ(tone_digits(), want) << "bits " << std::bit_cast<std::uint32_t>(v);
}

// Any float --set can give, not only what fits the field: the tenths saved
// are the digits "%.1f" shows. Every float within 32 steps of each half
// tenth, where rounding twice goes wrong, and floats at random between.
TEST(duration, any_float_in_the_limits_is_saved_as_shown) {
  load(make_image({}));
  for (int half = 1; half < 510; half += 2) {
    const auto at = std::bit_cast<std::uint32_t>(static_cast<float>(half / 20.0));
    for (std::uint32_t b = at - 32; b <= at + 32; ++b)
      expect_saved_as_shown(std::bit_cast<float>(b));
    if (HasFailure()) return;  // one half is enough to see the fault
  }
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<std::uint32_t> bits(std::bit_cast<std::uint32_t>(0.1f),
                                                    std::bit_cast<std::uint32_t>(25.5f));
  for (int n = 0; n < 100000 && !HasFailure(); ++n)
    expect_saved_as_shown(std::bit_cast<float>(bits(rng)));
}

}  // namespace
