// The PC key codes of what the terminal sends: keys without a character
// come as 0 and their scan code, characters as their code page 437 code.
#include "console/terminal_keys.hpp"

#include "console/cp437.hpp"
#include "console/screen.hpp"

#include <ncursesw/curses.h>

namespace {

struct KeyMap {
  int curses;
  int pc;  // extended(scan) or a character code
};

// curses key      PC key
constexpr KeyMap key_map[] = {
    {KEY_HOME, extended(71)},  {KEY_A1, extended(71)},  {KEY_UP, extended(72)},
    {KEY_PPAGE, extended(73)}, {KEY_A3, extended(73)},  {KEY_LEFT, extended(75)},
    {KEY_B2, extended(76)},    {KEY_RIGHT, extended(77)}, {KEY_END, extended(79)},
    {KEY_C1, extended(79)},    {KEY_DOWN, extended(80)}, {KEY_NPAGE, extended(81)},
    {KEY_C3, extended(81)},    {KEY_IC, extended(82)},  {KEY_DC, extended(83)},
    {KEY_BTAB, extended(15)},  {KEY_F(11), extended(133)}, {KEY_F(12), extended(134)},
    {KEY_F(23), extended(135)}, {KEY_F(24), extended(136)},
    {KEY_BACKSPACE, 8},        {KEY_ENTER, 13},
};

}  // namespace

int pc_key(int curses) {
  if (curses >= KEY_F(1) && curses <= KEY_F(10)) return extended(59 + curses - KEY_F(1));
  if (curses >= KEY_F(13) && curses <= KEY_F(22)) return extended(84 + curses - KEY_F(13));
  for (const KeyMap &k : key_map)
    if (k.curses == curses) return k.pc;
  return -1;
}

int pc_char(unsigned int c) {
  if (c == 127) return 8;  // most terminals send DEL for Backspace
  return cp437_from_unicode(static_cast<char32_t>(c));
}

