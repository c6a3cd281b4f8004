// The number grammar, checked here character by character; only the prefix
// it accepts is converted, by strtof_l in the C locale, so the result is
// what "%f" gives for it (infinity past the range, 0 below it, correctly
// rounded in between).
#include "image/number_text.hpp"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <locale.h>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from k on; returns where they end.
std::size_t digits(std::span<const char> t, std::size_t k) {
  while (k < t.size() && is_digit(t[k])) ++k;
  return k;
}

// `number` is digits, point and exponent as the grammar took them.
float to_float(std::span<const char> number, bool negative) {
  static char copy[2048 + 2];
  const std::size_t n = number.size() < sizeof copy - 2 ? number.size() : sizeof copy - 2;
  copy[0] = negative ? '-' : '+';
  std::memcpy(copy + 1, number.data(), n);
  copy[n + 1] = '\0';
  // made on first use; the program has one thread (and no guarded statics,
  // which would bring in the C++ library for nothing)
  static locale_t c_locale = nullptr;
  if (!c_locale) c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c_locale ? strtof_l(copy, nullptr, c_locale) : std::strtof(copy, nullptr);
}

}  // namespace

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t read_number(std::span<const char> text, float &value) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (text[k] == '\0') text = text.first(k);
  std::size_t k = 0;
  while (k < text.size() && is_c_space(text[k])) ++k;
  const bool negative = k < text.size() && text[k] == '-';
  if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
  const std::size_t first = k;
  k = digits(text, k);
  std::size_t count = k - first;
  if (k < text.size() && text[k] == '.') {
    const std::size_t after = digits(text, k + 1);
    count += after - (k + 1);
    k = after;
  }
  if (count == 0) return 0;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    std::size_t e = k + 1;
    if (e < text.size() && (text[e] == '-' || text[e] == '+')) ++e;
    if (e < text.size() && is_digit(text[e])) k = digits(text, e);
  }
  value = to_float(text.subspan(first, k - first), negative);
  return k;
}
