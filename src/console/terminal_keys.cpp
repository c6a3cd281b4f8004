// The PC key codes of what a terminal sends. Escape sequences are read to
// their end, whatever the terminal description says, so that none of their
// bytes can arrive as Esc or as letters; text is UTF-8, and a byte that is
// not is taken as Latin-1, so a key after it is never lost.
#include "console/terminal_keys.hpp"

#include <cstring>

#include "console/cp437.hpp"
#include "console/screen.hpp"

namespace {

constexpr unsigned char esc = 0x1B;

// ===================================================================
// Sequences named by the terminal's description
// ===================================================================

struct Registered {
  unsigned char bytes[16];
  std::size_t n;
  int pc;
};

Registered registered[160];
std::size_t registered_count = 0;

// The longest registered sequence that `in` starts with, and whether `in`
// is the start of a longer one.
const Registered *registered_match(std::span<const unsigned char> in, bool &partial) {
  const Registered *best = nullptr;
  partial = false;
  for (std::size_t k = 0; k < registered_count; ++k) {
    const Registered &r = registered[k];
    const std::size_t common = r.n < in.size() ? r.n : in.size();
    if (std::memcmp(r.bytes, in.data(), common) != 0) continue;
    if (r.n > in.size()) partial = true;
    else if (!best || r.n > best->n) best = &r;
  }
  return best;
}

// ===================================================================
// Keys without a character: the PC's scan codes
// ===================================================================

enum Nav { nav_home, nav_up, nav_pgup, nav_left, nav_right, nav_end, nav_down, nav_pgdn,
           nav_ins, nav_del, nav_count };

struct NavCodes {
  int plain, ctrl, alt;
};

// key         plain ctrl  alt
constexpr NavCodes nav_codes[nav_count] = {
    /* Home  */ {71, 119, 151},
    /* Up    */ {72, 141, 152},
    /* PgUp  */ {73, 132, 153},
    /* Left  */ {75, 115, 155},
    /* Right */ {77, 116, 157},
    /* End   */ {79, 117, 159},
    /* Down  */ {80, 145, 160},
    /* PgDn  */ {81, 118, 161},
    /* Ins   */ {82, 146, 162},
    /* Del   */ {83, 147, 163},
};

// F1..F12 by modifier: plain, Shift, Ctrl, Alt.
constexpr int fn_codes[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140},
};

// Modifier bits of an xterm-style parameter (the parameter minus 1).
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

int nav_key(Nav k, int mods) {
  if ((mods & mod_ctrl) && (mods & mod_alt)) return extended(scan_none);
  if (mods & mod_ctrl) return extended(nav_codes[k].ctrl);
  if (mods & mod_alt) return extended(nav_codes[k].alt);
  return extended(nav_codes[k].plain);  // a Shift+arrow is the arrow
}

int function_key(int n, int mods) {
  if (n < 1 || n > 12 || ((mods & mod_ctrl) && (mods & mod_alt))) return extended(scan_none);
  const int row = (mods & mod_ctrl) ? 2 : (mods & mod_alt) ? 3 : (mods & mod_shift) ? 1 : 0;
  return extended(fn_codes[row][n - 1]);
}

// Alt with a printable character: its PC scan code, the small letter's for
// a capital; scan_none for the characters that have none.
int alt_key(unsigned char c) {
  constexpr char keys[] = "qwertyuiop[]" "asdfghjkl;'`" "\\zxcvbnm,./" "1234567890-=";
  constexpr int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                           30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                           43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
                           120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131};
  static_assert(sizeof keys - 1 == sizeof codes / sizeof codes[0]);
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
  const char *at = std::strchr(keys, c);
  return extended(c && at ? codes[at - keys] : scan_none);
}

// The parameters of a sequence ("5", "1;5"): at most two numbers, each
// defaulting to 1. False for anything else (private markers, more numbers).
bool parameters(std::span<const unsigned char> text, int (&p)[2]) {
  p[0] = p[1] = 1;
  int k = 0, value = -1;
  for (unsigned char c : text) {
    if (c == ';') {
      if (k == 1) return false;
      if (value >= 0) p[k] = value;
      ++k;
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return false;
    } else {
      return false;
    }
  }
  if (value >= 0) p[k] = value;
  return true;
}

// ESC [ n ~ : the editing block and the function keys by number.
int tilde_key(int n, int mods) {
  switch (n) {
    case 1: case 7: return nav_key(nav_home, mods);
    case 2: return nav_key(nav_ins, mods);
    case 3: return nav_key(nav_del, mods);
    case 4: case 8: return nav_key(nav_end, mods);
    case 5: return nav_key(nav_pgup, mods);
    case 6: return nav_key(nav_pgdn, mods);
    default: break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  if (n == 23 || n == 24) return function_key(n - 12, mods);
  return extended(scan_none);
}

// The final byte of a CSI or SS3 sequence, with its modifiers.
int final_key(unsigned char final, int first, int mods) {
  switch (final) {
    case 'A': return nav_key(nav_up, mods);
    case 'B': return nav_key(nav_down, mods);
    case 'C': return nav_key(nav_right, mods);
    case 'D': return nav_key(nav_left, mods);
    case 'H': return nav_key(nav_home, mods);
    case 'F': return nav_key(nav_end, mods);
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mods);
    case 'Z': return extended(15);  // Shift-Tab
    case 'a': return nav_key(nav_up, mod_shift);  // rxvt's Shift+arrows
    case 'b': return nav_key(nav_down, mod_shift);
    case 'c': return nav_key(nav_right, mod_shift);
    case 'd': return nav_key(nav_left, mod_shift);
    case '~': return tilde_key(first, mods);
    default: return extended(scan_none);
  }
}

int modifiers(int parameter) {
  const int m = parameter - 1;
  return m >= 0 && m <= 7 ? m : -1;
}

// ESC [ parameters intermediates final, read to its end. An unfinished one
// is dropped whole once nothing more comes.
std::size_t csi(std::span<const unsigned char> in, bool more, int &key) {
  if (in.size() >= 3 && in[2] == '[') {  // the Linux console's F1..F5
    if (in.size() == 3 && more) return 0;
    key = in.size() > 3 && in[3] >= 'A' && in[3] <= 'E' ? function_key(in[3] - 'A' + 1, 0)
                                                        : extended(scan_none);
    return in.size() > 3 ? 4 : 3;
  }
  std::size_t k = 2;
  while (k < in.size() && in[k] >= 0x30 && in[k] <= 0x3F) ++k;
  const std::size_t params_end = k;
  while (k < in.size() && in[k] >= 0x20 && in[k] <= 0x2F) ++k;
  if (k == in.size() && more) return 0;
  if (k == 2 && (k == in.size() || in[k] < 0x40 || in[k] > 0x7E)) {
    key = alt_key('[');  // Esc and [ alone
    return 2;
  }
  if (k == in.size() || in[k] < 0x40 || in[k] > 0x7E) {
    key = extended(scan_none);
    return k;
  }
  int p[2];
  const int mods = parameters(in.subspan(2, params_end - 2), p) ? modifiers(p[1]) : -1;
  key = mods < 0 || params_end != k ? extended(scan_none) : final_key(in[k], p[0], mods);
  return k + 1;
}

// ESC O final, as keypads and application-mode cursor keys send it; old
// terminals put a modifier digit before the final.
std::size_t ss3(std::span<const unsigned char> in, bool more, int &key) {
  std::size_t k = 2;
  while (k < in.size() && in[k] >= '0' && in[k] <= '9') ++k;
  if (k == in.size() && more) return 0;
  if (k == in.size() || in[k] < 0x40 || in[k] > 0x7E) {
    key = k == 2 ? alt_key('O') : extended(scan_none);
    return k;
  }
  const unsigned char f = in[k];
  const int mods = k > 2 ? modifiers(in[2] - '0') : 0;
  constexpr char keypad_finals[] = "jklmnopqrstuvwxyX";
  constexpr char keypad_chars[] = "*+,-./0123456789=";
  if (const char *at = std::strchr(keypad_finals, f); at && f) {
    key = keypad_chars[at - keypad_finals];
  } else if (f == 'M') {
    key = 13;  // the keypad's Enter
  } else if (f >= 'a' && f <= 'd') {  // rxvt's Ctrl+arrows
    constexpr Nav arrows[] = {nav_up, nav_down, nav_right, nav_left};
    key = nav_key(arrows[f - 'a'], mod_ctrl);
  } else {
    key = mods < 0 ? extended(scan_none) : final_key(f, 1, mods);
  }
  return k + 1;
}

std::size_t escape(std::span<const unsigned char> in, bool more, int &key) {
  if (in.size() == 1) {
    if (more) return 0;
    key = 27;
    return 1;
  }
  const unsigned char c = in[1];
  if (c == '[') return csi(in, more, key);
  if (c == 'O') return ss3(in, more, key);
  if (c >= 0x20 && c <= 0x7E) {
    key = alt_key(c);
    return 2;
  }
  key = 27;  // Esc Esc, Esc Enter, Esc Backspace, Esc Tab: two keys
  return 1;
}

// ===================================================================
// Characters
// ===================================================================

int latin1_key(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return -1;  // C1 controls: no character
  return cp437_from_unicode(b);
}

// Bytes a valid UTF-8 sequence starting with `lead` has, with the range of
// its second byte; 0 for a byte that cannot start one.
struct Utf8Lead {
  std::size_t n;
  unsigned char lo, hi;
};

Utf8Lead utf8_lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

std::size_t character(std::span<const unsigned char> in, bool more, int &key) {
  const unsigned char b = in[0];
  if (b < 0x80) {
    key = b == 127 ? 8 : b == 0 ? extended(3) : b;  // DEL is Backspace; NUL is Ctrl-@
    return 1;
  }
  const Utf8Lead lead = utf8_lead(b);
  char32_t cp = b & (0x7F >> lead.n);
  for (std::size_t k = 1; k < lead.n; ++k) {
    if (k == in.size()) {
      if (more) return 0;
      break;
    }
    const unsigned char lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
    if (in[k] < lo || in[k] > hi) break;
    cp = (cp << 6) | (in[k] & 0x3F);
    if (k + 1 == lead.n) {
      key = cp >= 0x80 && cp < 0xA0 ? -1 : cp437_from_unicode(cp);
      return lead.n;
    }
  }
  key = latin1_key(b);
  return 1;
}

}  // namespace

void key_sequence_add(const char *sequence, int pc) {
  const std::size_t n = std::strlen(sequence);
  if (n < 2 || n > sizeof registered[0].bytes || sequence[0] != '\x1b' ||
      registered_count == std::size(registered))
    return;
  Registered &r = registered[registered_count++];
  std::memcpy(r.bytes, sequence, n);
  r.n = n;
  r.pc = pc;
}

void key_sequences_clear() { registered_count = 0; }

std::size_t decode_key(std::span<const unsigned char> in, bool more_may_follow, int &key) {
  key = -1;
  if (in.empty()) return 0;
  if (in[0] != esc) return character(in, more_may_follow, key);
  bool partial = false;
  const Registered *r = registered_match(in, partial);
  if (partial && more_may_follow) return 0;
  if (r) {
    key = r->pc;
    return r->n;
  }
  return escape(in, more_may_follow, key);
}
