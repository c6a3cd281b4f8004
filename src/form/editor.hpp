// The field line editor: edits a fixed-width, space-padded text in place on
// the form. Enter keeps the changes, Esc gives back the bytes of entry.
#pragma once

#include <cstdint>

inline constexpr int editor_max_width = 50;

// Edits the maxlen bytes at str, shown from column x of row y. The caller
// keeps 1 <= maxlen <= 50 and x + maxlen - 1 <= 80. Writes nothing at
// str[maxlen] or beyond and leaves the cursor hidden.
void get_string(std::int16_t x, std::int16_t y, std::int16_t maxlen, char *str);
