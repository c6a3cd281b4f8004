// The PC codes of key values: the one place where a key and its modifiers
// become a PC keyboard's code.
#include "terminal/key_value.hpp"

#include <iterator>

#include "base/cp437.hpp"
#include "base/pc_keys.hpp"
#include "console/screen.hpp"

namespace {

// A symbol's codes by its modifier bits (Shift 1, Alt 2, Ctrl 4).
struct PcCodes {
  int by_mods[mod_combinations];
};

constexpr int none = extended(scan_none);

// Ctrl before Alt before Shift; no code for Ctrl and Alt together.
constexpr PcCodes banks(int plain, int shift, int ctrl, int alt) {
  return {{plain, shift, alt, alt, ctrl, ctrl, none, none}};
}

// Esc, Enter, Tab and Backspace: Ctrl leaves them what they are, with Alt
// the PC has no code for them.
constexpr PcCodes editing(int plain, int shift) {
  return {{plain, shift, none, none, plain, shift, none, none}};
}

// A Shift+arrow is the arrow.
constexpr PcCodes nav(scan::Nav k) {
  const scan::NavCodes &c = scan::nav[k];
  return banks(extended(c.plain), extended(c.plain), extended(c.ctrl), extended(c.alt));
}

constexpr PcCodes fn(int n) {
  return banks(extended(scan::fn[scan::plain_bank][n - 1]), extended(scan::fn[scan::shift_bank][n - 1]),
               extended(scan::fn[scan::ctrl_bank][n - 1]), extended(scan::fn[scan::alt_bank][n - 1]));
}

using enum scan::Nav;

// key_symbol  its PC codes
constexpr PcCodes symbol_codes[] = {
    nav(home), nav(up), nav(pgup), nav(left), nav(center), nav(right),
    nav(end), nav(down), nav(pgdn), nav(ins), nav(del),
    fn(1), fn(2), fn(3), fn(4), fn(5), fn(6), fn(7), fn(8), fn(9), fn(10), fn(11), fn(12),
    editing(27, 27), editing(13, 13), editing(9, extended(scan::shift_tab)), editing(8, 8),
    banks(none, none, none, none),
};
static_assert(std::size(symbol_codes) == static_cast<std::size_t>(key_symbol::count));
static_assert(static_cast<int>(key_symbol::del) == scan::del, "the editing block in scan::Nav's order");

// Ctrl with a character: its control code as a terminal sends it.
int ctrl_code(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 1);
  if (c >= '@' && c <= '_') return c == '@' ? extended(scan::ctrl_at) : static_cast<int>(c - '@');
  if (c == ' ') return extended(scan::ctrl_at);
  return none;
}

// Alt with a printable ASCII character: its PC scan code, the small
// letter's for a capital; none for the characters that have none.
int alt_code(char32_t c) {
  if (c >= 'A' && c <= 'Z') c += 32;
  for (const scan::AltKey &k : scan::alt)
    if (static_cast<unsigned char>(k.c) == c) return extended(k.code);
  return none;
}

// A character's Shift is in the character itself.
int character_code(char32_t c, int mods) {
  if ((mods & mod_ctrl) && (mods & mod_alt)) return none;
  if (mods & mod_ctrl) return ctrl_code(c);
  if (mods & mod_alt) return c < 0x7F ? alt_code(c) : none;
  return cp437_from_unicode(c);
}

}  // namespace

int pc_key(key_value key) {
  switch (key.kind) {
    case key_kind::none: return no_key;
    case key_kind::character: return character_code(key.character, key.mods);
    case key_kind::symbol: break;
  }
  if (key.symbol >= key_symbol::count) return none;
  const int mods = key.mods & (mod_combinations - 1);
  return symbol_codes[static_cast<int>(key.symbol)].by_mods[mods];
}
