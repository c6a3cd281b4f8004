// Text from outside the program (file names, TERM, arguments) as it may be
// written to a terminal or to standard error.
#pragma once

#include <cstddef>

// Copies `text` into `out` with every C0 and C1 control, DEL and every byte
// that is not UTF-8 as a visible escape (\033, \x9b), so that no such text
// can send terminal sequences and the name stays recognisable. `out` is
// always terminated; a text that does not fit is cut, never mid-escape.
// A null text gives an empty one.
void shown_text(const char *text, char *out, std::size_t size);


// The same into a buffer of its own, long enough for any path, for a
// message: valid until the next call.
const char *shown(const char *text);

template <std::size_t N>
void shown_text(const char *text, char (&out)[N]) {
  shown_text(text, out, N);
}
