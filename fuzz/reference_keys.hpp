// The fuzz targets' own table of what terminals send for keys and the PC
// key each is (a character code, or 0x100 | scan code for a key without
// one), written from the terminals' conventions and the PC keyboard's scan
// codes, sharing nothing with the key reader's tables. No terminal
// description is registered while it is used.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace ref {

constexpr int ext(int scan) { return 0x100 | scan; }

struct KeyBytes {
  unsigned char b[16];
  std::size_t n;
  int key;
};

// The editing block: the key's final or tilde number, and its scan codes
// plain, with Ctrl, with Alt.
struct NavKey {
  char final;  // CSI and SS3 final, or 0
  int tilde;   // CSI n ~, or 0
  int plain, ctrl, alt;
};
constexpr NavKey nav_keys[] = {
    {'H', 1, 71, 119, 151}, {'A', 0, 72, 141, 152}, {0, 5, 73, 132, 153},
    {'D', 0, 75, 115, 155}, {'C', 0, 77, 116, 157}, {'F', 4, 79, 117, 159},
    {'B', 0, 80, 145, 160}, {0, 6, 81, 118, 161},   {0, 2, 82, 146, 162},
    {0, 3, 83, 147, 163}};

// F1 to F12: plain, Shift, Ctrl, Alt.
constexpr int fn_scan[4][12] = {
    {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134},
    {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136},
    {94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 137, 138},
    {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 139, 140}};
constexpr int fn_tilde[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};

// Alt with a small letter: ESC and the letter.
constexpr char alt_letters[] = "qwertyuiopasdfghjklzxcvbnm";
constexpr int alt_scan[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                            33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};

struct KeyTable {
  KeyBytes rows[800];
  std::size_t count;

  void add(const char *text, int key) { add(text, std::strlen(text), key); }
  void add(const char *text, std::size_t n, int key) {
    if (count == std::size(rows)) std::abort();  // the table outgrew its rows
    KeyBytes &r = rows[count++];
    std::memcpy(r.b, text, n);
    r.n = n;
    r.key = key;
  }
  __attribute__((format(printf, 3, 4))) void addf(int key, const char *format, ...) {
    char text[32];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    add(text, key);
  }
};

// The modifier parameters of xterm's forms (1 + Shift 1, Alt 2, Ctrl 4)
// and which bank of codes each gives: Shift leaves the editing block plain,
// Ctrl wins over Alt over Shift, Ctrl with Alt has no PC code.
struct Modifier {
  int parameter;
  int nav;   // 0 plain, 1 ctrl, 2 alt, 3 none
  int bank;  // F-key bank, or -1: none
};
constexpr Modifier modifiers[] = {{2, 0, 1}, {3, 2, 3}, {4, 2, 3}, {5, 1, 2},
                                  {6, 1, 2}, {7, 3, -1}, {8, 3, -1}};

inline int nav_code(const NavKey &k, int nav) {
  return nav == 0 ? ext(k.plain) : nav == 1 ? ext(k.ctrl) : nav == 2 ? ext(k.alt) : ext(255);
}

inline void add_nav_keys(KeyTable &t) {
  for (const NavKey &k : nav_keys) {
    if (k.final) {
      t.addf(ext(k.plain), "\x1b[%c", k.final);
      t.addf(ext(k.plain), "\x1bO%c", k.final);
    }
    if (k.tilde) t.addf(ext(k.plain), "\x1b[%d~", k.tilde);
    for (const Modifier &m : modifiers) {
      if (k.final) t.addf(nav_code(k, m.nav), "\x1b[1;%d%c", m.parameter, k.final);
      if (k.tilde) t.addf(nav_code(k, m.nav), "\x1b[%d;%d~", k.tilde, m.parameter);
    }
  }
  t.add("\x1b[7~", ext(71));  // rxvt's Home and End
  t.add("\x1b[8~", ext(79));
  t.add("\x1b[a", ext(72));  // rxvt's Shift-arrows: the arrows
  t.add("\x1b[b", ext(80));
  t.add("\x1b[c", ext(77));
  t.add("\x1b[d", ext(75));
  t.add("\x1bOa", ext(141));  // rxvt's Ctrl-arrows
  t.add("\x1bOb", ext(145));
  t.add("\x1bOc", ext(116));
  t.add("\x1bOd", ext(115));
  t.add("\x1b[Z", ext(15));  // Shift-Tab
}

inline void add_function_keys(KeyTable &t) {
  for (int f = 0; f < 12; ++f) {
    t.addf(ext(fn_scan[0][f]), "\x1b[%d~", fn_tilde[f]);
    for (const Modifier &m : modifiers) {
      const int key = m.bank < 0 ? ext(255) : ext(fn_scan[m.bank][f]);
      t.addf(key, "\x1b[%d;%d~", fn_tilde[f], m.parameter);
      if (f < 4) t.addf(key, "\x1b[1;%d%c", m.parameter, 'P' + f);
    }
    if (f < 4) t.addf(ext(fn_scan[0][f]), "\x1bO%c", 'P' + f);
    if (f < 5) t.addf(ext(fn_scan[0][f]), "\x1b[[%c", 'A' + f);  // the Linux console
  }
}

inline void add_characters(KeyTable &t) {
  for (int c = 1; c < 0x80; ++c) {
    const char one[] = {static_cast<char>(c), 0};
    if (c != 0x1B) t.add(one, c == 0x7F ? 8 : c);  // DEL is Backspace
  }
  t.add("\0", 1, ext(3));  // NUL: Ctrl-@
  t.add("\x1b", 27);
  for (std::size_t k = 0; k < sizeof alt_letters - 1; ++k) {
    t.addf(ext(alt_scan[k]), "\x1b%c", alt_letters[k]);
    if (alt_letters[k] != 'o' && alt_letters[k] != 'p' && alt_letters[k] != 'x')
      t.addf(ext(alt_scan[k]), "\x1b%c", alt_letters[k] - 32);  // a capital: the same key
  }
  // German letters and é in UTF-8: their code page 437 codes
  t.add("\xc3\xa4", 0x84);
  t.add("\xc3\xb6", 0x94);
  t.add("\xc3\xbc", 0x81);
  t.add("\xc3\x84", 0x8E);
  t.add("\xc3\x96", 0x99);
  t.add("\xc3\x9c", 0x9A);
  t.add("\xc3\x9f", 0xE1);
  t.add("\xc3\xa9", 0x82);
  // the keypad in application mode
  constexpr char finals[] = "jklmnopqrstuvwxyX", chars[] = "*+,-./0123456789=";
  for (std::size_t k = 0; k < sizeof finals - 1; ++k) t.addf(chars[k], "\x1bO%c", finals[k]);
  t.add("\x1bOM", 13);
}

// kitty's and xterm's forms by character code.
inline void add_coded_keys(KeyTable &t) {
  t.add("\x1b[97u", 'a');
  t.add("\x1b[97;2u", 'A');
  t.add("\x1b[97;5u", 1);
  t.add("\x1b[97;3u", ext(30));
  t.add("\x1b[13u", 13);
  t.add("\x1b[27u", 27);
  t.add("\x1b[9u", 9);
  t.add("\x1b[9;2u", ext(15));
  t.add("\x1b[127u", 8);
  t.add("\x1b[228u", 0x84);
  t.add("\x1b[27;5;97~", 1);
  t.add("\x1b[27;2;97~", 'A');
  t.add("\x1b[27;3;115~", ext(31));
}

inline const KeyTable &key_table() {
  static KeyTable t;
  if (t.count == 0) {
    add_nav_keys(t);
    add_function_keys(t);
    add_characters(t);
    add_coded_keys(t);
  }
  return t;
}

}  // namespace ref
