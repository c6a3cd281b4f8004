// What the terminal sends, as curses reports it, as the PC key codes.
#include <gtest/gtest.h>

#include "console/screen.hpp"
#include "console/terminal_keys.hpp"

#include <ncursesw/curses.h>

namespace {

TEST(pc_key, keys_without_a_character_give_their_scan_codes) {
  const std::pair<int, int> cases[] = {
      {KEY_HOME, 71},    {KEY_UP, 72},      {KEY_PPAGE, 73},   {KEY_LEFT, 75},
      {KEY_RIGHT, 77},   {KEY_END, 79},     {KEY_DOWN, 80},    {KEY_NPAGE, 81},
      {KEY_IC, 82},      {KEY_DC, 83},      {KEY_F(1), 59},    {KEY_F(10), 68},
      {KEY_F(11), 133},  {KEY_F(12), 134},  {KEY_F(13), 84},   {KEY_F(22), 93},
      {KEY_F(23), 135},  {KEY_F(24), 136},
  };
  for (auto [curses, scan] : cases) EXPECT_EQ(pc_key(curses), extended(scan)) << curses;
}

TEST(pc_key, backspace_and_enter_keys_are_characters) {
  EXPECT_EQ(pc_key(KEY_BACKSPACE), 8);
  EXPECT_EQ(pc_key(KEY_ENTER), 13);
  EXPECT_EQ(pc_key(KEY_MOUSE), -1);
  EXPECT_EQ(pc_key(KEY_F(30)), -1);
}

TEST(pc_char, typed_characters) {
  const std::pair<unsigned, int> cases[] = {
      {127, 8},  {8, 8},     {13, 13},   {27, 27},   {3, 3},     {'a', 'a'},
      {0xE4, 132}, {0xF6, 148}, {0xFC, 129}, {0xC4, 142}, {0xD6, 153}, {0xDC, 154},
      {0xDF, 225}, {0x20AC, -1},
  };
  for (auto [c, code] : cases) EXPECT_EQ(pc_char(c), code) << c;
}

}  // namespace
