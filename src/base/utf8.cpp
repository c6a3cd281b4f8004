// The one UTF-8 decoder: the shortest form only, no surrogates, nothing
// above U+10FFFF.
#include "base/utf8.hpp"

namespace {

// Bytes a valid sequence starting with `lead` has, with the range of its
// second byte; 0 for a byte that cannot start one of two or more bytes.
struct Utf8Lead {
  std::size_t n;
  unsigned char lo, hi;
};

// lead        bytes  second byte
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

// How many bytes after the lead, up to `n`, continue it validly.
std::size_t valid_continuation(const unsigned char *s, std::size_t n, const Utf8Lead &lead) {
  std::size_t k = 1;
  for (; k < n && k < lead.n; ++k)
    if (s[k] < (k == 1 ? lead.lo : 0x80) || s[k] > (k == 1 ? lead.hi : 0xBF)) break;
  return k;
}

}  // namespace

std::size_t utf8_decode(const unsigned char *s, std::size_t n, char32_t &c) {
  if (n == 0) return 0;
  if (s[0] < 0x80) {
    c = s[0];
    return 1;
  }
  const Utf8Lead lead = utf8_lead(s[0]);
  if (lead.n == 0 || valid_continuation(s, n, lead) != lead.n) return 0;
  c = s[0] & (0x7F >> lead.n);
  for (std::size_t k = 1; k < lead.n; ++k) c = c << 6 | (s[k] & 0x3F);
  return lead.n;
}

bool utf8_incomplete(std::span<const unsigned char> in) {
  if (in.empty()) return false;
  const Utf8Lead lead = utf8_lead(in[0]);
  return lead.n > in.size() && valid_continuation(in.data(), in.size(), lead) == in.size();
}

std::size_t utf8_encode(char32_t c, char *out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}
