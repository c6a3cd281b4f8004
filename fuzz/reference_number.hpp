// The fuzz targets' own reading of a decimal number as C's "%f" reads it,
// written from the rule and nothing of the program's reader: white space
// (space, \t, \n, \v, \f, \r) skipped, an optional sign, digits with an
// optional point and fraction (one digit at least), an optional exponent
// (e or E, an optional sign, digits; without digits it is not taken). The
// text ends at its bound or at a 0 byte. Slow and plain on purpose.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ref {

struct Number {
  std::size_t used;  // characters taken, white space included; 0: no number
  float value;
};

inline char char_at(const char *text, std::size_t n, std::size_t k) {
  return k < n ? text[k] : '\0';
}

inline bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

inline Number read_number(const char *text, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (text[k] == '\0') n = k;
  std::size_t k = 0;
  while (space(char_at(text, n, k))) ++k;
  const std::size_t start = k;
  if (char_at(text, n, k) == '+' || char_at(text, n, k) == '-') ++k;
  std::size_t digits = 0;
  for (; digit(char_at(text, n, k)); ++k) ++digits;
  if (char_at(text, n, k) == '.')
    for (++k; digit(char_at(text, n, k)); ++k) ++digits;
  if (digits == 0) return {0, 0};
  const char e = char_at(text, n, k);
  if (e == 'e' || e == 'E') {
    std::size_t x = k + 1;
    if (char_at(text, n, x) == '+' || char_at(text, n, x) == '-') ++x;
    if (digit(char_at(text, n, x)))
      for (k = x; digit(char_at(text, n, k)); ++k) {
      }
  }
  static char copy[8192];
  const std::size_t m = k - start < sizeof copy - 1 ? k - start : sizeof copy - 1;
  std::memcpy(copy, text + start, m);
  copy[m] = '\0';
  return {k, std::strtof(copy, nullptr)};  // the targets run in the C locale
}

inline Number read_number(const char *text) { return read_number(text, std::strlen(text)); }

// Two floats are the same value, bit for bit (0 and -0 apart).
inline bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace ref
