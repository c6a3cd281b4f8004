// The fuzz targets' own reading of a --set NAME=VALUE and of a printed
// line, written from the rules of the command line: the names, the words,
// the limits, the delay's ticks and the text escapes are written here and
// share nothing with the program's settings table. A few characters beyond
// ASCII are known (the German letters and é); a text with any other is not
// judged.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <strings.h>

#include "reference_loop.hpp"
#include "reference_number.hpp"

namespace ref {

enum class Kind { choice, number, delay, text };

struct Named {
  const char *name;
  Kind kind;
  const char *const *words;  // choice: by value (null: the function keys)
  int word_count;
  float min, max;     // number
  int offset, width;  // text
  bool file_name;     // a 0 first byte is a blank
};

inline constexpr const char *modem_words[] = {"plain", "plus"};
inline constexpr const char *answer_words[] = {"greeting", "forward", "voice-data",
                                               "voice-data-fax"};
inline constexpr const char *beep_words[] = {"off", "on"};
inline constexpr const char *forward_words[] = {"key", "exchange"};

inline constexpr Named named[] = {
    {"modem", Kind::choice, modem_words, 2, 0, 0, 0, 0, false},
    {"answer_mode", Kind::choice, answer_words, 4, 0, 0, 0, 0, false},
    {"greeting_file", Kind::text, nullptr, 0, 0, 0, 209, 50, true},
    {"forward_file", Kind::text, nullptr, 0, 0, 0, 260, 50, true},
    {"beep", Kind::choice, beep_words, 2, 0, 0, 0, 0, false},
    {"freq1", Kind::number, nullptr, 0, 200, 3300, 0, 0, false},
    {"freq2", Kind::number, nullptr, 0, 200, 3300, 0, 0, false},
    {"beep_duration", Kind::number, nullptr, 0, 0.1f, 25.5f, 0, 0, false},
    {"forward_by", Kind::choice, forward_words, 2, 0, 0, 0, 0, false},
    {"forward_cmd", Kind::text, nullptr, 0, 0, 0, 115, 35, false},
    {"hangup_cmd", Kind::text, nullptr, 0, 0, 0, 153, 32, false},
    {"forward_delay", Kind::delay, nullptr, 0, 0.1f, 14, 0, 0, false},
    {"function_key", Kind::choice, nullptr, 0, 0, 0, 0, 0, false},
};

inline const Named *named_by(const char *arg, const char **value) {
  const char *eq = std::strchr(arg, '=');
  if (!eq) return nullptr;
  for (const Named &n : named)
    if (std::strlen(n.name) == static_cast<std::size_t>(eq - arg) &&
        std::strncmp(arg, n.name, static_cast<std::size_t>(eq - arg)) == 0) {
      *value = eq + 1;
      return &n;
    }
  return nullptr;
}

// A whole decimal integer: an optional minus and digits, nothing else.
inline bool integer(const char *text, long long &v) {
  const bool minus = *text == '-';
  const char *d = text + (minus ? 1 : 0);
  if (!*d || std::strlen(d) > 12) return false;
  v = 0;
  for (; *d; ++d) {
    if (!digit(*d)) return false;
    v = v * 10 + (*d - '0');
  }
  if (minus) v = -v;
  return v >= -2147483648LL && v <= 2147483647LL;
}

// One number and blanks or tabs after it, nothing else.
inline bool whole_number(const char *text, float &v) {
  const Number got = read_number(text);
  if (got.used == 0) return false;
  for (const char *t = text + got.used; *t; ++t)
    if (*t != ' ' && *t != '\t') return false;
  v = got.value;
  return true;
}

// The function key named by a word, any letter case: its code, or -1.
inline int fn_key_named(const char *word) {
  char name[16];
  for (int k = 0; k < 24; ++k) {
    std::snprintf(name, sizeof name, "%sF%d", k < 12 ? "" : "Shift-", k % 12 + 1);
    if (strcasecmp(word, name) == 0) return fn_cycle[k];
  }
  return -1;
}

// The delay's whole ticks nearest to `seconds` (18.2 a second), or -1.
inline long long nearest_ticks(float seconds) {
  const double x = static_cast<double>(seconds) * 18.2;
  return x >= 0 && x < 1000 ? static_cast<long long>(std::floor(x + 0.5)) : -1;
}

enum class Verdict { refused, accepted, not_judged };

// A text value's bytes: UTF-8 with \\ and \xHH, each character one byte.
struct TextBytes {
  Verdict verdict;
  unsigned char bytes[64];
  int count;
};

// The code page 437 byte of the few characters known here, or -1.
inline int known_character(unsigned long c) {
  constexpr unsigned long unicode[] = {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 0xE9};
  constexpr int cp437[] = {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1, 0x82};
  for (int k = 0; k < 8; ++k)
    if (unicode[k] == c) return cp437[k];
  return -1;
}

// One UTF-8 character from s: its length (0: not UTF-8: a stray or bad
// byte, an overlong form, a surrogate, beyond U+10FFFF) and its value.
inline int utf8_character(const unsigned char *s, unsigned long &c) {
  const int n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 0;
  if (n == 0 || s[0] > 0xF4) return 0;
  c = s[0] & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (s[k] & 0x3F);
  }
  constexpr unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

inline int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline TextBytes text_bytes(const char *value, int width) {
  TextBytes t{Verdict::accepted, {}, 0};
  bool unknown = false;
  const auto *s = reinterpret_cast<const unsigned char *>(value);
  for (std::size_t k = 0; s[k];) {
    int b = -1;
    unsigned long c = 0;
    if (s[k] == '\\' && s[k + 1] == '\\') {
      b = '\\', k += 2;
    } else if (s[k] == '\\' && s[k + 1] == 'x' && s[k + 2] &&
               hex(static_cast<char>(s[k + 2])) >= 0 && hex(static_cast<char>(s[k + 3])) >= 0) {
      b = hex(static_cast<char>(s[k + 2])) * 16 + hex(static_cast<char>(s[k + 3])), k += 4;
    } else if (s[k] == '\\' || s[k] < 32 || s[k] == 127) {
      return {Verdict::refused, {}, 0};
    } else if (s[k] < 128) {
      b = s[k++];
    } else if (const int n = utf8_character(s + k, c); n == 0) {
      return {Verdict::refused, {}, 0};
    } else {
      b = known_character(c);
      unknown = unknown || b < 0;
      k += static_cast<std::size_t>(n);
    }
    if (t.count < 64) t.bytes[t.count] = static_cast<unsigned char>(b);
    ++t.count;
  }
  if (t.count > width) return {Verdict::refused, {}, 0};
  if (unknown) t.verdict = Verdict::not_judged;
  return t;
}

}  // namespace ref
