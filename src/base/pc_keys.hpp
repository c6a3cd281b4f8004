// The PC keyboard's scan codes of the keys without a character: the one
// place their numbers are written. The key reader, the terminal's key
// descriptions, the editor, the loop, the form and the command line all
// read them from here.
#pragma once

namespace scan {

inline constexpr int shift_tab = 15;
inline constexpr int ctrl_at = 3;  // NUL: Ctrl-@ (Ctrl-2)

// The editing block: plain, with Ctrl, with Alt.
struct NavCodes {
  int plain, ctrl, alt;
};

enum Nav { home, up, pgup, left, center, right, end, down, pgdn, ins, del, nav_count };

// key           plain ctrl  alt
inline constexpr NavCodes nav[nav_count] = {
    /* Home   */ {71, 119, 151},
    /* Up     */ {72, 141, 152},
    /* PgUp   */ {73, 132, 153},
    /* Left   */ {75, 115, 155},
    /* Center */ {76, 143, 255},  // the keypad's 5; Alt has no code
    /* Right  */ {77, 116, 157},
    /* End    */ {79, 117, 159},
    /* Down   */ {80, 145, 160},
    /* PgDn   */ {81, 118, 161},
    /* Ins    */ {82, 146, 162},
    /* Del    */ {83, 147, 163},
};

// F1..F12 by modifier.
enum FnBank { plain_bank, shift_bank, ctrl_bank, alt_bank, bank_count };
inline constexpr int fn[bank_count][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},
};

// Alt with a printable ASCII character: its scan code, the small letter's
// for a capital.
struct AltKey {
  char c;
  int code;
};
// char code
inline constexpr AltKey alt[] = {
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},  {'u', 22},
    {'i', 23},  {'o', 24},  {'p', 25},  {'[', 26},  {']', 27},  {'a', 30},  {'s', 31},
    {'d', 32},  {'f', 33},  {'g', 34},  {'h', 35},  {'j', 36},  {'k', 37},  {'l', 38},
    {';', 39},  {'\'', 40}, {'`', 41},  {'\\', 43}, {'z', 44},  {'x', 45},  {'c', 46},
    {'v', 47},  {'b', 48},  {'n', 49},  {'m', 50},  {',', 51},  {'.', 52},  {'/', 53},
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
    {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
};

}  // namespace scan

// The scan code of a key that the PC keyboard has no code for (Ctrl+Alt
// combinations, an unknown escape sequence). The editor acts on none of its
// codes, so such a key is a key without a character that does nothing.
inline constexpr int scan_none = 255;

// The codes the line editor acts on after a 0: the plain keys of the
// editing block it moves and edits with, and 13, which ends an edit.
constexpr bool editor_acts_on(int code) {
  if (code == 13) return true;
  constexpr scan::Nav edited_with[] = {scan::home, scan::left, scan::right,
                                      scan::end,  scan::ins,  scan::del};
  for (scan::Nav k : edited_with)
    if (scan::nav[k].plain == code) return true;
  return false;
}
static_assert(!editor_acts_on(scan_none), "the no-code key must not be one the editor acts on");

// Bytes that give no key at all: nobody pressed one.
inline constexpr int no_key = -1;
