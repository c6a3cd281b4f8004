// Visible escapes for the bytes that a terminal would act on.
#include "base/shown_text.hpp"

#include "base/utf8.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

void shown_text(const char *text, char *out, std::size_t size) {
  if (size == 0) return;
  std::size_t used = 0;
  const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
  std::size_t left = std::strlen(reinterpret_cast<const char *>(s));
  while (*s) {
    // The longest piece is four bytes, an escape or a UTF-8 character, plus its terminator.
    char piece[8];
    std::size_t n = 1;
    if (*s < 0x20 || *s == 0x7F) {
      std::snprintf(piece, sizeof piece, "\\%03o", *s);
    } else if (*s < 0x80) {
      piece[0] = static_cast<char>(*s), piece[1] = '\0';
    } else if (char32_t c = 0; (n = utf8_decode(s, left, c)) == 0) {
      // The failed decode left n at 0; one byte must be consumed or the loop would not advance.
      n = 1;
      std::snprintf(piece, sizeof piece, "\\x%02x", *s);
    } else if (n == 2 && s[0] == 0xC2 && s[1] < 0xA0) {
      // The bytes C2 9B appear as \x9b, just like a raw 9B byte.
      std::snprintf(piece, sizeof piece, "\\x%02x", s[1]);  // a C1 control
    } else {
      std::memcpy(piece, s, n);
      piece[n] = '\0';
    }
    const std::size_t len = std::strlen(piece);
    // Equality also stops, keeping room for the terminator: \033 needs a size of at least 5.
    if (used + len >= size) break;
    std::memcpy(out + used, piece, len);
    used += len;
    s += n;
    left -= n;
  }
  out[used] = '\0';
}

const char *shown(const char *text) {
  // Four times, because one input byte can grow to a four-character escape.
  static char out[4 * PATH_MAX];
  shown_text(text, out);
  return out;
}
