// What a terminal sends, read as key values; their PC codes come from the
// one table of key_value.cpp. Escape sequences are read to their end,
// whatever the terminal description says, so that none of their bytes can
// arrive as Esc or as letters; text is UTF-8, and a byte that is not is
// taken as Latin-1, so a key after it is never lost.
#include "terminal/terminal_keys.hpp"

#include <cstring>
#include <iterator>

#include "base/utf8.hpp"

namespace {

constexpr unsigned char esc = 0x1B;
using K = key_symbol;

// What the grammar found at the start of the input: the key, and what the
// reader is inside of from there on (nothing: as it was).
struct Found {
  std::size_t used;
  key_value key;
  key_wait wait;
  key_inside begins;
  bool bel_ends;  // of a string begun: an OSC, which BEL ends as well as ST
};

constexpr Found taken(std::size_t used, key_value key) {
  return {used, key, key_wait::esc_delay, key_inside::nothing, false};
}
constexpr Found waiting(key_wait wait) { return {0, not_typed, wait, key_inside::nothing, false}; }
// Bytes nobody typed begin here, the first `used` of them taken.
constexpr Found begins(key_inside what, std::size_t used, bool bel) {
  return {used, not_typed, key_wait::esc_delay, what, bel};
}

// ===================================================================
// What the reader is inside of, across reads
// ===================================================================

// Past this many bytes, what is still coming is dropped until the input
// pauses, terminator or not.
constexpr std::size_t longest_string = 4096;

// It ended after `used` bytes; nobody typed any of them.
Found end_inside(KeyReader &reader, std::size_t used) {
  reader = {};
  return taken(used, not_typed);
}

// A sequence longer than any key needs no bound: a letter typed ends it.
Found grow(KeyReader &reader, std::size_t used) {
  reader.length += used;
  if (reader.length > longest_string && reader.inside != key_inside::long_sequence)
    reader.inside = key_inside::dropping;
  return taken(used, not_typed);
}

// ===================================================================
// Keys without a character
// ===================================================================

// The lock bits of an xterm-style modifier parameter (Caps Lock, Num Lock)
// say nothing about the key pressed; with Super, Hyper or Meta the PC has
// no code for it.
constexpr int mod_locks = 64 | 128;

struct Modifiers {
  bool known;
  int bits;
};

Modifiers modifiers_of(int parameter) {
  if (parameter < 1 || parameter > 256) return {false, 0};
  const int bits = (parameter - 1) & ~mod_locks;
  return {bits <= (mod_shift | mod_alt | mod_ctrl), bits};
}

constexpr key_value unknown_key = named(K::unknown);

// Alt with a character: the two bytes Esc and the character.
constexpr key_value alt_key(unsigned char c) { return typed(c, mod_alt); }

// ESC [ n ~ : the editing block and the function keys by number.
key_value tilde_key(int n, int mods) {
  switch (n) {
    case 1: case 7: return named(K::home, mods);
    case 2: return named(K::ins, mods);
    case 3: return named(K::del, mods);
    case 4: case 8: return named(K::end, mods);
    case 5: return named(K::pgup, mods);
    case 6: return named(K::pgdn, mods);
    default: break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  if (n == 23 || n == 24) return function_key(n - 12, mods);
  return unknown_key;
}

// The final byte of a CSI or SS3 sequence, with its modifiers.
key_value final_key(unsigned char final, int first, int mods) {
  switch (final) {
    case 'A': return named(K::up, mods);
    case 'B': return named(K::down, mods);
    case 'C': return named(K::right, mods);
    case 'D': return named(K::left, mods);
    case 'H': return named(K::home, mods);
    case 'F': return named(K::end, mods);
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mods);
    case 'Z': return named(K::tab, mod_shift);  // Shift-Tab, whatever else is held
    case 'a': return named(K::up, mod_shift);   // rxvt's Shift+arrows
    case 'b': return named(K::down, mod_shift);
    case 'c': return named(K::right, mod_shift);
    case 'd': return named(K::left, mod_shift);
    case '~': return tilde_key(first, mods);
    default: return unknown_key;
  }
}

// ===================================================================
// Keys by their character code: the kitty and modifyOtherKeys forms
// ===================================================================

constexpr int key_released = 3;  // kitty's event type: 1 pressed, 2 repeated

// Kitty's codes of the modifier and lock keys pressed alone: no key.
bool lone_modifier(int code) {
  return (code >= 57441 && code <= 57454) || (code >= 57358 && code <= 57360);
}

// Esc, Enter, Tab and Backspace by their codes; unknown for any other.
key_symbol editing_symbol(int code) {
  switch (code) {
    case 27: return K::esc;
    case 13: return K::enter;
    case 9: return K::tab;
    case 8: return K::backspace;
    default: return K::unknown;
  }
}

// The character typed with Shift: the one the sequence carries, else the
// capital of a small letter; `code_is_shifted` where the form sends the
// shifted character itself. -1 where it is not known.
int shifted_character(int code, int shifted, bool code_is_shifted) {
  if (shifted >= 0) return shifted;
  if (code >= 'a' && code <= 'z') return code - 32;
  return code_is_shifted ? code : -1;
}

// A key by its code and modifiers, read by the rules of the legacy forms:
// Ctrl with the key's own character, Shift as the shifted character. Codes
// that are no character stay keys without one.
key_value coded_key(int code, int shifted, int mods, bool code_is_shifted) {
  const int c0 = code == 127 ? 8 : code;  // Backspace sends DEL or BS
  if (editing_symbol(c0) != K::unknown) return named(editing_symbol(c0), mods);
  const bool printable = (c0 >= 0x20 && c0 < 0x7F) || (c0 >= 0xA0 && c0 < 0xE000) ||
                         (c0 > 0xF8FF && c0 <= 0x10FFFF);
  if (!printable) return unknown_key;
  if (mods & mod_ctrl) return typed(static_cast<char32_t>(c0), mods);
  const int c = mods & mod_shift ? shifted_character(c0, shifted, code_is_shifted) : c0;
  if (c < 0) return unknown_key;
  return typed(static_cast<char32_t>(c), mods);
}

// ===================================================================
// CSI sequences
// ===================================================================

// The parameters of a CSI sequence: up to three fields split by ';', each
// of up to three numbers split by ':' (kitty: key, shifted key, base key;
// modifiers, event type; the text the key typed, of any length, its first
// three characters kept). -1 where a number is not given.
struct CsiParams {
  bool valid;  // digits, ':' and ';' only, within those bounds
  int fields;
  int n[3][3];
};

int param(const CsiParams &p, int field, int sub, int fallback) {
  return p.n[field][sub] < 0 ? fallback : p.n[field][sub];
}

CsiParams parameters(std::span<const unsigned char> text) {
  CsiParams p{true, 1, {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}};
  int f = 0, s = 0;
  for (unsigned char c : text) {
    if (c == ';' && f < 2) {
      p.fields = ++f + 1;
      s = 0;
    } else if (c == ':' && (s < 2 || f == 2)) {
      ++s;
    } else if (c >= '0' && c <= '9' && s > 2) {
      // a later character of kitty's text: read, not kept
    } else if (c >= '0' && c <= '9' && param(p, f, s, 0) <= 0x10FFFF) {
      p.n[f][s] = param(p, f, s, 0) * 10 + (c - '0');
    } else {
      p.valid = false;
      return p;
    }
  }
  return p;
}

// What lies between CSI and the final byte, and the final byte.
struct CsiSequence {
  std::span<const unsigned char> params, intermediates;
  unsigned char final;
};

bool private_marker(unsigned char c) { return c >= 0x3C && c <= 0x3F; }

// CSI 1 ; m R is F3 with xterm's modifiers (m 2 to 8: unmodified, xterm
// sends SS3 R), never with a lock bit (kitty, which reports the locks,
// sends F3 as CSI 13 ~); any other R is a cursor position report, row 1
// and columns 1 and 65 to 72 included.
bool f3_form(const CsiSequence &s) {
  const CsiParams p = parameters(s.params);
  const int m = p.n[1][0];
  return p.valid && s.intermediates.empty() && p.fields <= 2 && param(p, 0, 0, 1) == 1 &&
         (m < 0 || (m >= 2 && m <= 1 + (mod_shift | mod_alt | mod_ctrl)));
}

// The reports a terminal sends in answer, its focus events and its mouse
// reports: nobody typed them. No key is sent with a private marker
// (< = > ?): it begins replies, modes and SGR mouse reports only.
bool nobody_typed(const CsiSequence &s) {
  if (!s.params.empty() && private_marker(s.params[0])) return true;
  switch (s.final) {
    case 'I': case 'O': return s.params.empty() && s.intermediates.empty();  // focus
    case 'R': return !f3_form(s);                              // cursor position
    case 'y': return s.intermediates.size() == 1 && s.intermediates[0] == '$';  // mode report
    case 't': case 'n': return true;                           // window, status reports
    case 'M': return parameters(s.params).fields == 3;         // urxvt mouse
    default: return false;
  }
}

// The character kitty reports a key typed (its text field, sent when the
// terminal reports text), where it is one printable character; -1 where
// there is none. It holds what the layout and the locks made of the key.
int typed_text(const CsiParams &p) {
  const int c = param(p, 2, 0, -1);
  const bool one = c >= 0 && p.n[2][1] < 0;
  return one && !is_control(c) ? c : -1;
}

// Kitty's keypad keys, reported by codes of their own once every key is
// sent as a sequence: the keys of the main block they stand for.
constexpr int keypad_first = 57399;                     // KP_0
constexpr char keypad_text[] = "0123456789./*-+\r=,";   // KP_0 ... KP_SEPARATOR
struct KeypadMove {
  unsigned char final;  // the legacy CSI form of the same key
  int number;
};
constexpr KeypadMove keypad_moves[] = {                 // KP_LEFT ... KP_BEGIN
    {'D', 1}, {'C', 1}, {'A', 1}, {'B', 1}, {'~', 5}, {'~', 6},
    {'H', 1}, {'F', 1}, {'~', 2}, {'~', 3}, {'E', 1}};
constexpr int keypad_texts = sizeof keypad_text - 1;
constexpr int keypad_last = keypad_first + keypad_texts + int(std::size(keypad_moves)) - 1;

bool keypad_code(int code) { return code >= keypad_first && code <= keypad_last; }

key_value keypad_key(int code, int mods) {
  const int k = code - keypad_first;
  if (k < keypad_texts) return coded_key(keypad_text[k], -1, mods, false);
  const KeypadMove &move = keypad_moves[k - keypad_texts];
  return final_key(move.final, move.number, mods);
}

// CSI key [: shifted [: base]] [; mods [: event] [; text]] u: kitty's keys.
key_value kitty_key(const CsiParams &p) {
  const int code = param(p, 0, 0, 0);
  const int event = param(p, 1, 1, 1);
  if (event == key_released || lone_modifier(code)) return not_typed;
  const Modifiers m = modifiers_of(param(p, 1, 0, 1));
  // the modifier field holds the modifiers and the event, no third number
  if (!m.known || event > key_released || p.n[1][2] >= 0) return unknown_key;
  const int text = typed_text(p);
  if (text >= 0 && !(m.bits & (mod_ctrl | mod_alt))) return coded_key(text, -1, 0, true);
  if (keypad_code(code)) return keypad_key(code, m.bits);
  return coded_key(code, param(p, 0, 1, -1), m.bits, false);
}

// CSI 27 ; mods ; code ~ : xterm's modifyOtherKeys.
key_value other_key(const CsiParams &p) {
  const Modifiers m = modifiers_of(param(p, 1, 0, 1));
  if (!m.known) return unknown_key;
  return coded_key(param(p, 2, 0, 0), -1, m.bits, true);
}

// The legacy forms: CSI n ; mods final, where kitty may add the event type.
key_value legacy_key(const CsiParams &p, unsigned char final) {
  if (p.fields > 2 || p.n[0][1] >= 0 || p.n[0][2] >= 0 || p.n[1][2] >= 0) return unknown_key;
  const int event = param(p, 1, 1, 1);
  if (event == key_released) return not_typed;
  const Modifiers m = modifiers_of(param(p, 1, 0, 1));
  if (!m.known || event > key_released) return unknown_key;
  return final_key(final, param(p, 0, 0, 1), m.bits);
}

// A whole CSI sequence of `used` bytes. The paste brackets give no key of
// their own: the first begins a paste, the second is a stray end.
Found csi_final(const CsiSequence &s, std::size_t used) {
  if (nobody_typed(s)) return taken(used, not_typed);
  const CsiParams p = parameters(s.params);
  if (!p.valid || !s.intermediates.empty()) return taken(used, unknown_key);
  if (s.final == 'u') return taken(used, kitty_key(p));
  if (s.final == '~' && p.fields == 3 && param(p, 0, 0, 1) == 27) return taken(used, other_key(p));
  if (s.final == '~' && p.fields == 1 && param(p, 0, 0, 1) == 200)
    return begins(key_inside::paste, used, false);
  if (s.final == '~' && p.fields == 1 && param(p, 0, 0, 1) == 201) return taken(used, not_typed);
  return taken(used, legacy_key(p, s.final));
}

// A sequence longer than this that is still unfinished is no key anyone
// typed: it is dropped whole, however long it goes on (counted, not kept).
constexpr std::size_t longest_key = 64;

// The Linux console's F1..F5: ESC [ [ A to E.
Found linux_console_key(std::span<const unsigned char> in, bool more) {
  if (in.size() == 3 && more) return waiting(key_wait::esc_delay);
  if (in.size() == 3) return taken(3, unknown_key);
  return taken(4, in[3] >= 'A' && in[3] <= 'E' ? function_key(in[3] - 'A' + 1) : unknown_key);
}

// Where the report of an X10 or 1005 mouse click after ESC [ M ends: three
// bytes, or in the 1005 form three UTF-8 characters.
struct MouseReport {
  bool whole;
  std::size_t end;
};

MouseReport mouse_report(std::span<const unsigned char> in, std::size_t at) {
  for (int n = 0; n < 3; ++n) {
    if (at >= in.size()) return {false, in.size()};
    char32_t c = 0;
    const std::size_t used = in[at] >= 0x80 ? utf8_decode(in.data() + at, in.size() - at, c) : 1;
    at += used ? used : 1;
  }
  return {true, at};
}

// An X10 or 1005 mouse click after ESC [ M: its three bytes belong to it,
// and nobody typed them, so the rest may take the string's bound to come.
Found mouse_click(std::span<const unsigned char> in, std::size_t after, bool more) {
  const MouseReport r = mouse_report(in, after);
  if (!r.whole && more) return waiting(key_wait::string_bound);
  return taken(r.end, not_typed);
}

bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// CSI parameters intermediates final, read to its end; `intro` is the
// introducer's length (ESC [ or the 8-bit CSI). An unfinished one is
// waited for while it may be a key (one that begins with a private marker
// nobody types, for the string's bound), dropped whole once nothing more
// comes, and, once it is longer than any key, no key: swallowed to its end
// however long it goes on.
Found csi(std::span<const unsigned char> in, std::size_t intro, bool more) {
  if (in[0] == esc && in.size() >= 3 && in[2] == '[') return linux_console_key(in, more);
  std::size_t k = intro;
  while (k < in.size() && in[k] >= 0x30 && in[k] <= 0x3F) ++k;
  const std::size_t params_end = k;
  while (k < in.size() && in[k] >= 0x20 && in[k] <= 0x2F) ++k;
  const bool marked = params_end > intro && private_marker(in[intro]);
  if (k >= longest_key)
    return k == in.size() ? begins(key_inside::long_sequence, k, false)
                          : taken(final_byte(in[k]) ? k + 1 : k, not_typed);
  if (k == in.size() && more)
    return waiting(marked ? key_wait::string_bound : key_wait::esc_delay);
  if (k == in.size() || !final_byte(in[k])) {  // cut off, or broken by a byte that cannot be in it
    if (in[0] == esc && k == 2) return taken(2, alt_key('['));  // Esc and [ alone: Alt-[
    return taken(k, marked ? not_typed : unknown_key);
  }
  if (in[k] == 'M' && k == intro) return mouse_click(in, k + 1, more);
  return csi_final({in.subspan(intro, params_end - intro), in.subspan(params_end, k - params_end),
                    in[k]},
                   k + 1);
}

// ===================================================================
// SS3, strings, Alt
// ===================================================================

// The key of an SS3 sequence's final byte: the keypad in application mode,
// rxvt's Ctrl+arrows, else as a CSI final.
key_value ss3_final(unsigned char f, Modifiers mods) {
  constexpr char keypad_finals[] = "jklmnopqrstuvwxyX";
  constexpr char keypad_chars[] = "*+,-./0123456789=";
  if (const char *at = std::strchr(keypad_finals, f); at && f)
    return typed(static_cast<unsigned char>(keypad_chars[at - keypad_finals]));
  if (f == 'M') return named(K::enter);  // the keypad's Enter
  if (f >= 'a' && f <= 'd') {
    constexpr key_symbol arrows[] = {K::up, K::down, K::right, K::left};
    return named(arrows[f - 'a'], mod_ctrl);
  }
  return mods.known ? final_key(f, 1, mods.bits) : unknown_key;
}

// ESC O final, as keypads and application-mode cursor keys send it; old
// terminals put a modifier digit before the final.
Found ss3(std::span<const unsigned char> in, std::size_t intro, bool more) {
  std::size_t k = intro;
  while (k < in.size() && in[k] >= '0' && in[k] <= '9') ++k;
  if (k == in.size() && k >= longest_key) return begins(key_inside::long_sequence, k, false);
  if (k == in.size() && more) return waiting(key_wait::esc_delay);
  if (k == in.size() || !final_byte(in[k]))
    return taken(k, k == 2 && in[0] == esc ? alt_key('O') : unknown_key);
  const Modifiers mods = k > intro ? modifiers_of(in[intro] - '0') : Modifiers{true, 0};
  return taken(k + 1, ss3_final(in[k], mods));
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), ESC X (SOS): what a
// terminal's reply begins with. Alt with the same key sends the same two
// bytes, so a string begins only where a further byte follows at once (a
// reply comes in one piece); ESC ESC \ is an empty string.
Found string_or_alt(std::span<const unsigned char> in, bool more) {
  if (in.size() == 2 || (in[2] == esc && in.size() == 3)) {
    if (more) return waiting(key_wait::esc_delay);
    return taken(2, alt_key(in[1]));
  }
  if (in[2] == esc && in[3] != '\\') return taken(2, alt_key(in[1]));
  return begins(key_inside::string, 2, in[1] == ']');
}

bool string_introducer(unsigned char c) {
  return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

// Esc, then a byte of 0x80 or more: Alt with a character that is not ASCII
// (Alt-ä), a key without a character as Alt with an ASCII key is; or Esc
// alone where an 8-bit control follows, raw or in UTF-8.
Found esc_then_high(std::span<const unsigned char> in, bool more) {
  if (is_c1(in[1])) return taken(1, named(K::esc));
  char32_t cp = 0;
  const std::size_t n = utf8_decode(in.data() + 1, in.size() - 1, cp);
  if (n == 0 && more && utf8_incomplete(in.subspan(1))) return waiting(key_wait::esc_delay);
  if (n > 0 && is_c1(cp)) return taken(1, named(K::esc));
  return taken(n > 0 ? n + 1 : 2, unknown_key);  // else a Latin-1 byte alone
}

Found escape(std::span<const unsigned char> in, bool more) {
  if (in.size() == 1) return more ? waiting(key_wait::esc_delay) : taken(1, named(K::esc));
  const unsigned char c = in[1];
  if (c == '[') return csi(in, 2, more);
  if (c == 'O') return ss3(in, 2, more);
  if (string_introducer(c)) return string_or_alt(in, more);
  if (c >= 0x20 && c <= 0x7E) return taken(2, alt_key(c));
  if (c >= 0x80) return esc_then_high(in, more);
  return taken(1, named(K::esc));  // Esc Esc, Esc Enter, Esc Backspace, Esc Tab: two keys
}

// ===================================================================
// Characters
// ===================================================================

// A character, where it is not a C1 control.
constexpr key_value text_key(char32_t c) { return is_c1(c) ? not_typed : typed(c); }

// DEL is Backspace, or Delete where the terminal says so; NUL is Ctrl-@.
key_value ascii_key(unsigned char b) {
  if (b == 127) return named(key_del_is_delete() ? K::del : K::backspace);
  return b == 0 ? typed('@', mod_ctrl) : typed(b);
}

Found character(std::span<const unsigned char> in, bool more) {
  const unsigned char b = in[0];
  if (b < 0x80) return taken(1, ascii_key(b));
  char32_t cp = 0;
  const std::size_t n = utf8_decode(in.data(), in.size(), cp);
  if (n == 0 && more && utf8_incomplete(in)) return waiting(key_wait::esc_delay);
  if (n == 0) return taken(1, text_key(b));  // not UTF-8: a Latin-1 byte
  return taken(n, text_key(cp));
}

// ===================================================================
// 8-bit controls, and the states
// ===================================================================

// An 8-bit control (C1), raw or in UTF-8, `intro` bytes long: CSI, SS3 and
// the string introducers begin what their 7-bit forms begin; any other,
// and a stray ST, is no key.
Found c1_control(std::span<const unsigned char> in, std::size_t intro, unsigned char c1,
                 bool more) {
  switch (c1) {
    case 0x9B: return csi(in, intro, more);
    case 0x8F: return ss3(in, intro, more);
    case 0x90: case 0x98: case 0x9D: case 0x9E: case 0x9F:
      return begins(key_inside::string, intro, c1 == 0x9D);
    default: return taken(intro, not_typed);
  }
}

// The rest of a sequence longer than any key, to its final byte; a byte
// that cannot be in it ends it untaken.
Found continue_long(KeyReader &reader, std::span<const unsigned char> in) {
  std::size_t k = 0;
  while (k < in.size() && in[k] >= 0x20 && in[k] <= 0x3F) ++k;
  if (k == in.size()) return grow(reader, k);
  return end_inside(reader, final_byte(in[k]) ? k + 1 : k);
}

// One character of a string's or a paste's body: a valid UTF-8 character
// whole, so that none of its bytes is taken for a C1 control; any other
// byte alone. Not whole while a character may still be coming.
struct BodyCharacter {
  bool whole;
  std::size_t length;
};

BodyCharacter body_character(std::span<const unsigned char> in, bool more) {
  if (in[0] < 0xC2) return {true, 1};
  char32_t cp = 0;
  if (const std::size_t n = utf8_decode(in.data(), in.size(), cp)) return {true, n};
  return more && utf8_incomplete(in) ? BodyCharacter{false, 0} : BodyCharacter{true, 1};
}

// Whether a string's terminator stands at in[k], and its length: ST as
// ESC \, 0x9C or its UTF-8 form C2 9C, or for an OSC also BEL.
struct Terminator {
  bool found;
  std::size_t length;
};

Terminator string_terminator(std::span<const unsigned char> in, std::size_t k, bool bel_ends) {
  const bool next = k + 1 < in.size();
  if (in[k] == 0x9C || (in[k] == 0x07 && bel_ends)) return {true, 1};
  if (next && ((in[k] == 0xC2 && in[k + 1] == 0x9C) || (in[k] == esc && in[k + 1] == '\\')))
    return {true, 2};
  return {false, 0};
}

// An ESC at in[k] inside a string, not its ST: it ends the string untaken
// (it begins something new), or at the end of the input may be the start of
// the ST, which then has the string's bound to come.
Found esc_in_string(KeyReader &reader, std::span<const unsigned char> in, std::size_t k,
                    bool more) {
  if (k + 1 < in.size()) return end_inside(reader, k);
  if (k > 0) return grow(reader, k);  // the byte after ESC decides, next time
  return more ? waiting(key_wait::string_bound) : end_inside(reader, 1);
}

// The body of a string, character by character, to its terminator.
Found continue_string(KeyReader &reader, std::span<const unsigned char> in, bool more) {
  const std::size_t room = longest_string + 1 - reader.length;  // then it is dropped
  const std::size_t n = in.size() < room ? in.size() : room;
  std::size_t k = 0;
  while (k < n) {
    if (const Terminator st = string_terminator(in, k, reader.bel_ends); st.found)
      return end_inside(reader, k + st.length);
    if (in[k] == esc) return esc_in_string(reader, in, k, more);
    const BodyCharacter c = body_character(in.subspan(k), more);
    if (!c.whole) break;
    k += c.length;
  }
  return k > 0 ? grow(reader, k) : waiting(key_wait::string_bound);
}

// How the start of the input stands to a paste's end marker.
enum class Match { none, partial, whole };

Match match_at(std::span<const unsigned char> in, std::span<const unsigned char> end) {
  const std::size_t n = in.size() < end.size() ? in.size() : end.size();
  if (std::memcmp(in.data(), end.data(), n) != 0) return Match::none;
  return n == end.size() ? Match::whole : Match::partial;
}

// Inside a paste: its printable ASCII characters are typed while an edit
// runs; controls, Enter, Esc and everything else are dropped, and on the
// form all of it is. It ends at ESC [ 201 ~, 7-bit, 8-bit or in UTF-8, at a
// character's boundary; a part of the end waits for the rest.
Found continue_paste(KeyReader &reader, std::span<const unsigned char> in, bool more,
                     bool editing) {
  static constexpr unsigned char end7[] = {esc, '[', '2', '0', '1', '~'},
                                 end8[] = {0x9B, '2', '0', '1', '~'},
                                 end_utf8[] = {0xC2, 0x9B, '2', '0', '1', '~'};
  static constexpr std::span<const unsigned char> ends[] = {end7, end8, end_utf8};
  for (std::span<const unsigned char> end : ends) {
    const Match m = match_at(in, end);
    if (m == Match::whole) return end_inside(reader, end.size());
    if (m == Match::partial && more) return waiting(key_wait::string_bound);
  }
  const BodyCharacter c = body_character(in, more);
  if (!c.whole) return waiting(key_wait::string_bound);
  grow(reader, c.length);
  const bool pasted =
      editing && reader.inside == key_inside::paste && in[0] >= 0x20 && in[0] < 0x7F;
  return taken(c.length, pasted ? typed(in[0]) : not_typed);
}

Found continue_inside(KeyReader &reader, std::span<const unsigned char> in, bool more,
                      bool editing) {
  switch (reader.inside) {
    case key_inside::long_sequence: return continue_long(reader, in);
    case key_inside::string: return continue_string(reader, in, more);
    case key_inside::paste: return continue_paste(reader, in, more, editing);
    case key_inside::dropping: return taken(in.size(), not_typed);
    case key_inside::nothing: break;
  }
  return waiting(key_wait::esc_delay);
}

// The grammar at a key's first byte.
Found fresh_key(std::span<const unsigned char> in, bool more) {
  if (is_c1(in[0])) return c1_control(in, 1, in[0], more);
  if (in[0] == 0xC2 && in.size() > 1 && is_c1(in[1]))
    return c1_control(in, 2, in[1], more);
  if (in[0] != esc) return character(in, more);
  return escape(in, more);
}

// What the reader makes of what the grammar found: the key's PC code, and
// what it is inside of from there on.
key_read settle(KeyReader &reader, const Found &f) {
  if (f.begins != key_inside::nothing) reader = {f.begins, f.bel_ends, f.used};
  return {f.used, pc_key(f.key), f.wait};
}

// A sequence the terminal's description names comes first, as its PC key.
key_read read_fresh(KeyReader &reader, std::span<const unsigned char> in, bool more) {
  if (in[0] == esc) {
    const registered_key r = registered_key_at(in);
    if (r.longer_may_follow && more) return {0, no_key, key_wait::esc_delay};
    if (r.length > 0) return {r.length, r.pc, key_wait::esc_delay};
  }
  return settle(reader, fresh_key(in, more));
}

}  // namespace

KeyReader terminal_key_reader;

key_read decode_key(KeyReader &reader, std::span<const unsigned char> in, bool more_may_follow,
                    bool editing) {
  if (in.empty()) return {0, no_key, key_wait::esc_delay};
  if (reader.inside != key_inside::nothing) {
    const key_read r = settle(reader, continue_inside(reader, in, more_may_follow, editing));
    if (r.used > 0 || reader.inside != key_inside::nothing) return r;
  }
  return read_fresh(reader, in, more_may_follow);
}

bool key_reader_inside(const KeyReader &reader) { return reader.inside != key_inside::nothing; }

int key_reader_pause(KeyReader &reader) {
  reader = {};
  return no_key;
}

key_read decode_key(std::span<const unsigned char> in, bool more_may_follow, bool editing) {
  return decode_key(terminal_key_reader, in, more_may_follow, editing);
}
bool key_reader_inside() { return key_reader_inside(terminal_key_reader); }
int key_reader_pause() { return key_reader_pause(terminal_key_reader); }
