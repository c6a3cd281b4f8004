// A key as the terminal's byte grammar reads it, before it is a PC code: a
// character, or a key without one by its name, with the modifiers held; and
// the one table that turns it into the PC key codes the program acts on.
#pragma once

// Modifier bits, as xterm numbers them (its parameter minus 1).
inline constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;
inline constexpr int mod_combinations = 8;  // every set of the three

// The keys without a character; the editing block in the order of scan::Nav.
enum class key_symbol : unsigned char {
  home, up, pgup, left, center, right, end, down, pgdn, ins, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  esc, enter, tab, backspace,
  unknown,  // a key the PC keyboard has no code for (an unknown sequence)
  count
};

enum class key_kind : unsigned char { none, character, symbol };

// kind none: bytes nobody typed. A character is a Unicode scalar; where a
// terminal sends the character typed with Shift, Shift is already in it.
struct key_value {
  key_kind kind;
  key_symbol symbol;
  char32_t character;
  int mods;
};

inline constexpr key_value not_typed{key_kind::none, key_symbol::unknown, 0, 0};
constexpr key_value typed(char32_t c, int mods = 0) {
  return {key_kind::character, key_symbol::unknown, c, mods};
}
constexpr key_value named(key_symbol s, int mods = 0) { return {key_kind::symbol, s, 0, mods}; }
// F1..F12 by number; unknown for any other.
constexpr key_value function_key(int n, int mods = 0) {
  if (n < 1 || n > 12) return named(key_symbol::unknown);
  return named(static_cast<key_symbol>(static_cast<int>(key_symbol::f1) + n - 1), mods);
}

// The PC key code of a key: its code page 437 code for a character, else
// extended(scan code); no_key for what nobody typed.
int pc_key(key_value key);
