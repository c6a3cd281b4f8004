// UTF-8, read and written in one place for the whole program: the key
// reader, the escapes of names, the title and the --set texts.
#pragma once

#include <cstddef>
#include <span>

// The character of the valid UTF-8 sequence at the start of s[0..n) (an
// ASCII byte included) into `c`, and its length; 0 where none starts there
// (a byte that cannot start one, a sequence broken or cut short).
std::size_t utf8_decode(const unsigned char *s, std::size_t n, char32_t &c);

// Whether `in` is the valid start of a sequence that is not all there yet.
bool utf8_incomplete(std::span<const unsigned char> in);

// Writes the UTF-8 form of `c` (below U+10000) into out; its length.
std::size_t utf8_encode(char32_t c, char *out);

// A C1 control (U+0080 to U+009F), as a character or as a raw byte: no
// character anyone typed, and in 8-bit form the start of a sequence.
constexpr bool is_c1(char32_t c) { return c >= 0x80 && c < 0xA0; }

// A control of any kind (C0, DEL, C1): never shown or taken as typed.
constexpr bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || is_c1(c); }
