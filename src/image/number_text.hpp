// Decimal numbers as the form and the tone text write them, read back by
// one grammar and nothing else: white space as C skips it (space, tab,
// newline, vertical tab, form feed, carriage return), an optional sign,
// digits with an optional point and fraction (at least one digit), an
// optional exponent (e or E, optional sign, digits). The point is the
// decimal separator whatever the locale; no hexadecimal, no inf, no nan.
#pragma once

#include <cstddef>
#include <span>

// The white space C's reading skips before a number (in the C locale).
bool is_c_space(char c);

// Reads the longest start of `text` that is such a number into `value`,
// rounded correctly to a 32-bit float, and returns how many characters it
// took, white space included. Without a number: 0, and `value` is kept.
// Nothing past the end of `text` is read; a 0 byte ends it too.
std::size_t read_number(std::span<const char> text, float &value);
