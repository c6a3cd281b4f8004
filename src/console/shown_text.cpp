// Visible escapes for the bytes that a terminal would act on.
#include "console/shown_text.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Length of the valid UTF-8 sequence of two or more bytes at `s`, or 0.
std::size_t utf8_length(const unsigned char *s, std::size_t avail) {
  std::size_t n = 0;
  // These bounds hold for the second byte alone: raised after E0 and F0 they refuse overlong
  // forms, lowered after ED surrogates, and after F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (s[0] >= 0xC2 && s[0] <= 0xDF) n = 2;
  else if (s[0] == 0xE0) n = 3, lo = 0xA0;
  else if (s[0] == 0xED) n = 3, hi = 0x9F;
  else if (s[0] >= 0xE1 && s[0] <= 0xEF) n = 3;
  else if (s[0] == 0xF0) n = 4, lo = 0x90;
  else if (s[0] >= 0xF1 && s[0] <= 0xF3) n = 4;
  else if (s[0] == 0xF4) n = 4, hi = 0x8F;
  // An invalid first byte leaves n at 0, passes this test and the loop, and so returns 0 too.
  if (n > avail) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (s[k] < (k == 1 ? lo : 0x80) || s[k] > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

std::size_t utf8_decode(const unsigned char *s, std::size_t n, char32_t &c) {
  if (n == 0) return 0;
  if (s[0] < 0x80) {
    c = s[0];
    return 1;
  }
  const std::size_t len = utf8_length(s, n);
  // The mask keeps the first byte's payload bits: C3 A4 has len 2, so C3 & 1F = 3, then 3 << 6 |
  // 24 = E4.
  c = s[0] & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = c << 6 | (s[k] & 0x3F);
  return len;
}

void shown_text(const char *text, char *out, std::size_t size) {
  if (size == 0) return;
  std::size_t used = 0;
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
  std::size_t left = std::strlen(reinterpret_cast<const char *>(s));
  while (*s) {
    char piece[8];
    std::size_t n = 1;
    if (*s < 0x20 || *s == 0x7F) {
      std::snprintf(piece, sizeof piece, "\\%03o", *s);
    } else if (*s < 0x80) {
      piece[0] = static_cast<char>(*s), piece[1] = '\0';
    } else if ((n = utf8_length(s, left)) == 0) {
      // Only the one bad byte is consumed, so a valid sequence right after it is still recognised.
      n = 1;
      std::snprintf(piece, sizeof piece, "\\x%02x", *s);
    } else if (n == 2 && s[0] == 0xC2 && s[1] < 0xA0) {
      std::snprintf(piece, sizeof piece, "\\x%02x", s[1]);  // a C1 control
    } else {
      std::memcpy(piece, s, n);
      piece[n] = '\0';
    }
    const std::size_t len = std::strlen(piece);
    // A piece goes in whole or ends the text, so no escape or character is cut; >= keeps room for
    // the final null.
    if (used + len >= size) break;
    std::memcpy(out + used, piece, len);
    used += len;
    s += n;
    left -= n;
  }
  out[used] = '\0';
}
