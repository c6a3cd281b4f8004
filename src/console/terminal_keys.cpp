// The PC key codes of what a terminal sends. Escape sequences are read to
// their end, whatever the terminal description says, so that none of their
// bytes can arrive as Esc or as letters; text is UTF-8, and a byte that is
// not is taken as Latin-1, so a key after it is never lost.
#include "console/terminal_keys.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "console/cp437.hpp"
#include "console/pc_keys.hpp"
#include "console/screen.hpp"
#include "utf8.hpp"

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
// What the reader is inside of, across reads
// ===================================================================

// Bytes that are no key anyone typed: a sequence longer than any key, a
// terminal's reply (a string), a paste. They are counted, not kept, so the
// input buffer's size never decides where a key ends.
enum class Inside : unsigned char { nothing, long_sequence, string, paste, dropping };

struct ReaderState {
  Inside inside = Inside::nothing;
  bool bel_ends = false;    // an OSC: BEL ends it as well as ST
  std::size_t length = 0;   // its bytes so far
};
ReaderState state;
bool del_is_delete = false;  // the terminal sends DEL for Delete (key_delete_is_del)

// Past this many bytes, what is still coming is dropped until the input
// pauses, terminator or not.
constexpr std::size_t longest_string = 4096;

std::size_t begin_inside(Inside what, std::size_t used, bool bel, int &key) {
  state = {what, bel, used};
  key = -1;
  return used;
}

std::size_t begin_long(std::size_t used, int &key) {
  return begin_inside(Inside::long_sequence, used, false, key);
}

std::size_t begin_string(std::size_t used, bool bel, int &key) {
  return begin_inside(Inside::string, used, bel, key);
}

// It ended after `used` bytes: one key without a character.
std::size_t end_inside(std::size_t used, int &key) {
  state = {};
  key = extended(scan_none);
  return used;
}

// A sequence longer than any key needs no bound: a letter typed ends it.
std::size_t grow(std::size_t used, int &key) {
  key = -1;
  state.length += used;
  if (state.length > longest_string && state.inside != Inside::long_sequence)
    state.inside = Inside::dropping;
  return used;
}

// ===================================================================
// Keys without a character: the PC's scan codes
// ===================================================================

using scan::Nav;
using enum scan::Nav;

// Modifier bits of an xterm-style parameter (the parameter minus 1).
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

int nav_key(Nav k, int mods) {
  if ((mods & mod_ctrl) && (mods & mod_alt)) return extended(scan_none);
  if (mods & mod_ctrl) return extended(scan::nav[k].ctrl);
  if (mods & mod_alt) return extended(scan::nav[k].alt);
  return extended(scan::nav[k].plain);  // a Shift+arrow is the arrow
}

int function_key(int n, int mods) {
  if (n < 1 || n > 12 || ((mods & mod_ctrl) && (mods & mod_alt))) return extended(scan_none);
  const int bank = (mods & mod_ctrl)  ? scan::ctrl_bank
                   : (mods & mod_alt) ? scan::alt_bank
                   : (mods & mod_shift) ? scan::shift_bank
                                        : scan::plain_bank;
  return extended(scan::fn[bank][n - 1]);
}

// Alt with a printable character: its PC scan code, the small letter's for
// a capital; scan_none for the characters that have none.
int alt_key(unsigned char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
  for (const scan::AltKey &k : scan::alt)
    if (static_cast<unsigned char>(k.c) == c) return extended(k.code);
  return extended(scan_none);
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
    case 1: case 7: return nav_key(home, mods);
    case 2: return nav_key(ins, mods);
    case 3: return nav_key(del, mods);
    case 4: case 8: return nav_key(end, mods);
    case 5: return nav_key(pgup, mods);
    case 6: return nav_key(pgdn, mods);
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
    case 'A': return nav_key(up, mods);
    case 'B': return nav_key(down, mods);
    case 'C': return nav_key(right, mods);
    case 'D': return nav_key(left, mods);
    case 'H': return nav_key(home, mods);
    case 'F': return nav_key(end, mods);
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, mods);
    case 'Z': return extended(scan::shift_tab);
    case 'a': return nav_key(up, mod_shift);  // rxvt's Shift+arrows
    case 'b': return nav_key(down, mod_shift);
    case 'c': return nav_key(right, mod_shift);
    case 'd': return nav_key(left, mod_shift);
    case '~': return tilde_key(first, mods);
    default: return extended(scan_none);
  }
}

int modifiers(int parameter) {
  const int m = parameter - 1;
  return m >= 0 && m <= 7 ? m : -1;
}

// What the paste brackets ESC [ 200 ~ and ESC [ 201 ~ decode to: no key of
// their own, a change of the reader's state.
constexpr int paste_begins = -2, paste_ends = -3;

// A sequence longer than this that is still unfinished is no key anyone
// typed: it is dropped whole, however long it goes on (counted, not kept).
constexpr std::size_t longest_key = 64;

// The report of an X10 or 1005 mouse click after ESC [ M: three bytes, or
// in the 1005 form three UTF-8 characters. 0 while it is not all there.
std::size_t mouse_report_length(std::span<const unsigned char> in, std::size_t at) {
  for (int n = 0; n < 3; ++n) {
    if (at >= in.size()) return 0;
    char32_t c = 0;
    const std::size_t used = in[at] >= 0x80 ? utf8_decode(in.data() + at, in.size() - at, c) : 1;
    at += used ? used : 1;
  }
  return at;
}

int tilde_or_paste(int first, int mods) {
  if (first == 200) return paste_begins;
  if (first == 201) return paste_ends;
  return tilde_key(first, mods);
}

std::size_t csi_final(std::span<const unsigned char> in, std::size_t intro,
                      std::size_t params_end, std::size_t k, int &key) {
  int p[2];
  const int mods = parameters(in.subspan(intro, params_end - intro), p) ? modifiers(p[1]) : -1;
  if (mods < 0 || params_end != k) key = extended(scan_none);
  else if (in[k] == '~') key = tilde_or_paste(p[0], mods);
  else key = final_key(in[k], p[0], mods);
  return k + 1;
}

// CSI parameters intermediates final, read to its end; `intro` is the
// introducer's length (ESC [ or the 8-bit CSI). An unfinished one is
// waited for while it may be a key, dropped whole once nothing more comes,
// and swallowed to its end (begin_long) once it is longer than any key.
// The Linux console's F1..F5: ESC [ [ A to E.
std::size_t linux_console_key(std::span<const unsigned char> in, bool more, int &key) {
  if (in.size() == 3 && more) return 0;
  key = in.size() > 3 && in[3] >= 'A' && in[3] <= 'E' ? function_key(in[3] - 'A' + 1, 0)
                                                      : extended(scan_none);
  return in.size() > 3 ? 4 : 3;
}

// An X10 or 1005 mouse click after ESC [ M: its three bytes belong to it.
std::size_t mouse_click(std::span<const unsigned char> in, std::size_t after, bool more,
                        int &key) {
  const std::size_t end = mouse_report_length(in, after);
  if (end == 0 && more) return 0;
  key = extended(scan_none);
  return end ? end : in.size();
}

bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

std::size_t csi(std::span<const unsigned char> in, std::size_t intro, bool more, int &key) {
  if (in[0] == esc && in.size() >= 3 && in[2] == '[') return linux_console_key(in, more, key);
  std::size_t k = intro;
  while (k < in.size() && in[k] >= 0x30 && in[k] <= 0x3F) ++k;
  const std::size_t params_end = k;
  while (k < in.size() && in[k] >= 0x20 && in[k] <= 0x2F) ++k;
  if (k == in.size() && k >= longest_key) return begin_long(in.size(), key);
  if (k == in.size() && more) return 0;
  const bool ends = k < in.size() && final_byte(in[k]);
  if (!ends) {  // cut off, or broken by a byte that cannot be in it
    key = in[0] == esc && k == 2 ? alt_key('[') : extended(scan_none);  // Esc and [ alone: Alt-[
    return k;
  }
  if (in[k] == 'M' && k == intro) return mouse_click(in, k + 1, more, key);
  return csi_final(in, intro, params_end, k, key);
}

// The key of an SS3 sequence's final byte: the keypad in application mode,
// rxvt's Ctrl+arrows, else as a CSI final.
int ss3_final(unsigned char f, int mods) {
  constexpr char keypad_finals[] = "jklmnopqrstuvwxyX";
  constexpr char keypad_chars[] = "*+,-./0123456789=";
  if (const char *at = std::strchr(keypad_finals, f); at && f)
    return keypad_chars[at - keypad_finals];
  if (f == 'M') return 13;  // the keypad's Enter
  if (f >= 'a' && f <= 'd') {
    constexpr Nav arrows[] = {up, down, right, left};
    return nav_key(arrows[f - 'a'], mod_ctrl);
  }
  return mods < 0 ? extended(scan_none) : final_key(f, 1, mods);
}

// ESC O final, as keypads and application-mode cursor keys send it; old
// terminals put a modifier digit before the final.
std::size_t ss3(std::span<const unsigned char> in, std::size_t intro, bool more, int &key) {
  std::size_t k = intro;
  while (k < in.size() && in[k] >= '0' && in[k] <= '9') ++k;
  if (k == in.size() && k >= longest_key) return begin_long(in.size(), key);
  if (k == in.size() && more) return 0;
  if (k == in.size() || in[k] < 0x40 || in[k] > 0x7E) {
    key = k == 2 && in[0] == esc ? alt_key('O') : extended(scan_none);
    return k;
  }
  key = ss3_final(in[k], k > intro ? modifiers(in[intro] - '0') : 0);
  return k + 1;
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), ESC X (SOS): what a
// terminal's reply begins with. Alt with the same key sends the same two
// bytes, so a string begins only where a further byte follows at once (a
// reply comes in one piece); ESC ESC \ is an empty string.
std::size_t string_or_alt(std::span<const unsigned char> in, bool more, int &key) {
  if (in.size() == 2 || (in[2] == esc && in.size() == 3)) {
    if (more) return 0;
    key = alt_key(in[1]);
    return 2;
  }
  if (in[2] == esc && in[3] != '\\') {
    key = alt_key(in[1]);
    return 2;
  }
  return begin_string(2, in[1] == ']', key);
}

bool string_introducer(unsigned char c) {
  return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

// Alt with a character that is not ASCII (Alt-ä): a key without a
// character, as Alt with an ASCII key is. 0 while the character may still
// be coming; -1 where no whole printable character follows.
long alt_other(std::span<const unsigned char> in, bool more, int &key) {
  const unsigned char c = in[1];
  if (c >= 0x80 && c < 0xA0) return -1;  // an 8-bit control: Esc, then that
  char32_t cp = 0;
  const std::size_t n = utf8_decode(in.data() + 1, in.size() - 1, cp);
  if (n == 0 && more && utf8_incomplete(in.subspan(1))) return 0;
  if (n > 0 && cp >= 0x80 && cp < 0xA0) return -1;  // a C1 control in UTF-8
  key = extended(scan_none);
  return n > 0 ? static_cast<long>(n) + 1 : 2;  // a Latin-1 byte alone
}

std::size_t escape(std::span<const unsigned char> in, bool more, int &key) {
  if (in.size() == 1) {
    if (more) return 0;
    key = 27;
    return 1;
  }
  const unsigned char c = in[1];
  if (c == '[') return csi(in, 2, more, key);
  if (c == 'O') return ss3(in, 2, more, key);
  if (string_introducer(c)) return string_or_alt(in, more, key);
  if (c >= 0x20 && c <= 0x7E) {
    key = alt_key(c);
    return 2;
  }
  if (c >= 0x80) {
    const long used = alt_other(in, more, key);
    if (used >= 0) return static_cast<std::size_t>(used);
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

std::size_t character(std::span<const unsigned char> in, bool more, int &key) {
  const unsigned char b = in[0];
  if (b < 0x80) {
    // DEL is Backspace, or Delete where the terminal says so; NUL is Ctrl-@
    key = b == 127 ? (del_is_delete ? extended(scan::nav[del].plain) : 8)
          : b == 0 ? extended(scan::ctrl_at)
                   : b;
    return 1;
  }
  char32_t cp = 0;
  const std::size_t n = utf8_decode(in.data(), in.size(), cp);
  if (n == 0 && more && utf8_incomplete(in)) return 0;
  if (n == 0) {  // not UTF-8: a Latin-1 byte
    key = latin1_key(b);
    return 1;
  }
  key = cp >= 0x80 && cp < 0xA0 ? -1 : cp437_from_unicode(cp);
  return n;
}

// ===================================================================
// 8-bit controls, and the states
// ===================================================================

// An 8-bit control (C1), raw or in UTF-8, `intro` bytes long: CSI, SS3 and
// the string introducers begin what their 7-bit forms begin; any other,
// and a stray ST, is no key.
std::size_t c1_control(std::span<const unsigned char> in, std::size_t intro, unsigned char c1,
                       bool more, int &key) {
  switch (c1) {
    case 0x9B: return csi(in, intro, more, key);
    case 0x8F: return ss3(in, intro, more, key);
    case 0x90: case 0x98: case 0x9D: case 0x9E: case 0x9F:
      return begin_string(intro, c1 == 0x9D, key);
    default: key = -1; return intro;
  }
}

// The rest of a sequence longer than any key, to its final byte; a byte
// that cannot be in it ends it untaken.
std::size_t continue_long(std::span<const unsigned char> in, int &key) {
  std::size_t k = 0;
  while (k < in.size() && in[k] >= 0x20 && in[k] <= 0x3F) ++k;
  if (k == in.size()) return grow(k, key);
  return end_inside(in[k] >= 0x40 && in[k] <= 0x7E ? k + 1 : k, key);
}

// The length of the terminator at in[k]: ST as ESC \, 0x9C or its UTF-8
// form C2 9C, or for an OSC also BEL; 0 where none is there.
std::size_t string_terminator(std::span<const unsigned char> in, std::size_t k) {
  const bool next = k + 1 < in.size();
  if (in[k] == 0x9C || (in[k] == 0x07 && state.bel_ends)) return 1;
  if (next && ((in[k] == 0xC2 && in[k + 1] == 0x9C) || (in[k] == esc && in[k + 1] == '\\')))
    return 2;
  return 0;
}

// The body of a string, to ST (ESC \, 0x9C or its UTF-8 form) or, for an
// OSC, BEL. Another ESC ends it untaken: it begins something new.
std::size_t continue_string(std::span<const unsigned char> in, bool more, int &key) {
  const std::size_t room = longest_string + 1 - state.length;  // then it is dropped
  const std::size_t n = in.size() < room ? in.size() : room;
  for (std::size_t k = 0; k < n; ++k) {
    if (const std::size_t st = string_terminator(in, k)) return end_inside(k + st, key);
    if (in[k] != esc) continue;
    if (k + 1 < in.size()) return end_inside(k, key);  // another sequence begins here
    if (k > 0) return grow(k, key);  // the byte after ESC decides, next time
    return more ? 0 : end_inside(1, key);
  }
  return grow(n, key);
}

// Inside a paste: its printable ASCII characters are typed while an edit
// runs; controls, Enter, Esc and everything else are dropped, and on the
// form all of it is. It ends at ESC [ 201 ~.
// 1 where `in` is the whole end, 0 where it may be its start, -1 if not.
int paste_end_at(std::span<const unsigned char> in, std::span<const unsigned char> end) {
  const std::size_t n = in.size() < end.size() ? in.size() : end.size();
  if (std::memcmp(in.data(), end.data(), n) != 0) return -1;
  return n == end.size() ? 1 : 0;
}

std::size_t continue_paste(std::span<const unsigned char> in, bool more, bool editing,
                           int &key) {
  constexpr unsigned char ends[][7] = {{esc, '[', '2', '0', '1', '~'},
                                       {0x9B, '2', '0', '1', '~'},
                                       {0xC2, 0x9B, '2', '0', '1', '~'}};
  constexpr std::size_t lengths[] = {6, 5, 6};
  for (std::size_t e = 0; e < std::size(ends); ++e) {
    const int at = paste_end_at(in, {ends[e], lengths[e]});
    if (at == 1) {
      state = {};
      return lengths[e];
    }
    if (at == 0 && more) return 0;
  }
  grow(1, key);
  const bool typed = editing && state.inside == Inside::paste;
  key = typed && in[0] >= 0x20 && in[0] < 0x7F ? in[0] : -1;
  return 1;
}

std::size_t continue_inside(std::span<const unsigned char> in, bool more, bool editing,
                            int &key) {
  switch (state.inside) {
    case Inside::long_sequence: return continue_long(in, key);
    case Inside::string: return continue_string(in, more, key);
    case Inside::paste: return continue_paste(in, more, editing, key);
    case Inside::dropping: return in.size();
    case Inside::nothing: break;
  }
  return 0;
}

std::size_t decode_fresh(std::span<const unsigned char> in, bool more, int &key) {
  if (in[0] >= 0x80 && in[0] < 0xA0) return c1_control(in, 1, in[0], more, key);
  if (in[0] == 0xC2 && in.size() > 1 && in[1] >= 0x80 && in[1] < 0xA0)
    return c1_control(in, 2, in[1], more, key);
  if (in[0] != esc) return character(in, more, key);
  bool partial = false;
  const Registered *r = registered_match(in, partial);
  if (partial && more) return 0;
  if (r) {
    key = r->pc;
    return r->n;
  }
  return escape(in, more, key);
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

namespace {

// The terminal description's key strings, read as their keys; the usual
// sequences of other terminals are known to the key reader anyway.
struct KeyCap {
  const char *name;
  int pc;
};

using enum scan::Nav;
constexpr int x_nav(scan::Nav k) { return extended(scan::nav[k].plain); }
constexpr int x_ctrl(scan::Nav k) { return extended(scan::nav[k].ctrl); }

// terminfo   PC key
constexpr KeyCap key_caps[] = {
    {"khome", x_nav(home)},   {"kcuu1", x_nav(up)},      {"kpp", x_nav(pgup)},
    {"kcub1", x_nav(left)},   {"kb2", x_nav(center)},    {"kcuf1", x_nav(right)},
    {"kend", x_nav(end)},     {"kcud1", x_nav(down)},    {"knp", x_nav(pgdn)},
    {"kich1", x_nav(ins)},    {"kdch1", x_nav(del)},     {"kcbt", extended(scan::shift_tab)},
    {"ka1", x_nav(home)},     {"ka3", x_nav(pgup)},      {"kc1", x_nav(end)},
    {"kc3", x_nav(pgdn)},     {"kent", 13},              {"kbs", 8},
    {"kLFT5", x_ctrl(left)},  {"kRIT5", x_ctrl(right)},  {"kEND5", x_ctrl(end)},
    {"kNXT5", x_ctrl(pgdn)},  {"kHOM5", x_ctrl(home)},   {"kPRV5", x_ctrl(pgup)},
    {"kUP5", x_ctrl(up)},     {"kDN5", x_ctrl(down)},    {"kLFT", x_nav(left)},
    {"kRIT", x_nav(right)},   {"kHOM", x_nav(home)},     {"kEND", x_nav(end)},
    {"kri", x_nav(up)},       {"kind", x_nav(down)},
};

}  // namespace

int function_cap_key(int n) {
  // kf1..kf48 in the usual layout: plain, Shift, Ctrl, then Ctrl+Shift (no code)
  constexpr int banks[] = {scan::plain_bank, scan::shift_bank, scan::ctrl_bank};
  const int bank = (n - 1) / 12;
  if (n < 1 || bank >= static_cast<int>(std::size(banks))) return extended(scan_none);
  return extended(scan::fn[banks[bank]][(n - 1) % 12]);
}

void register_key_caps(const char *(*cap)(const char *name), bool erase_is_del) {
  key_sequences_clear();
  for (const KeyCap &k : key_caps)
    if (const char *bytes = cap(k.name)) key_sequence_add(bytes, k.pc);
  for (int n = 1; n <= 48; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "kf%d", n);
    if (const char *bytes = cap(name)) key_sequence_add(bytes, function_cap_key(n));
  }
  // sun, cons25: Delete sends DEL, Backspace ^H; unless DEL erases here
  const char *del_key = cap("kdch1"), *bs = cap("kbs");
  key_delete_is_del(del_key && bs && std::strcmp(del_key, "\x7f") == 0 &&
                    std::strcmp(bs, "\x7f") != 0 && !erase_is_del);
}

void key_sequences_clear() {
  registered_count = 0;
  del_is_delete = false;
}

void key_delete_is_del(bool yes) { del_is_delete = yes; }

std::size_t decode_key(std::span<const unsigned char> in, bool more_may_follow, int &key,
                       bool editing) {
  key = -1;
  if (in.empty()) return 0;
  if (state.inside != Inside::nothing) {
    const std::size_t used = continue_inside(in, more_may_follow, editing, key);
    if (used > 0 || state.inside != Inside::nothing) return used;
  }
  const std::size_t used = decode_fresh(in, more_may_follow, key);
  if (key == paste_begins) begin_inside(Inside::paste, used, false, key);
  if (key == paste_ends) key = -1;
  return used;
}

bool key_reader_inside() { return state.inside != Inside::nothing; }

int key_reader_pause() {
  const bool a_key = state.inside == Inside::string || state.inside == Inside::long_sequence;
  state = {};
  return a_key ? extended(scan_none) : -1;
}
