// How the bytes a terminal sends become PC key codes: characters as their
// code page 437 code, keys without a character as extended(scan code).
#pragma once

#include <cstddef>
#include <span>

// The scan code of a key that the PC keyboard has no code for (Ctrl+Alt
// combinations, an unknown escape sequence). The editor acts on none of its
// codes, so such a key is a key without a character that does nothing.
inline constexpr int scan_none = 255;
static_assert(scan_none != 13 && scan_none != 71 && scan_none != 75 && scan_none != 77 &&
                  scan_none != 79 && scan_none != 82 && scan_none != 83,
              "the no-code key must not be one the editor acts on");

// Registers a sequence that the terminal's description names for a key, so
// that it is read as that key (pc: a character code or extended(scan)).
// Sequences that do not start with Esc, or that do not fit, are ignored.
void key_sequence_add(const char *sequence, int pc);
void key_sequences_clear();

// Reads the first key from `in`. Returns the number of bytes it took and
// sets `key` to the PC key, or to -1 where the bytes give no key (a
// character code page 437 lacks). Returns 0, taking nothing, while `in` is
// only the start of a longer key and `more_may_follow`; without it at least
// one byte is always taken.
std::size_t decode_key(std::span<const unsigned char> in, bool more_may_follow, int &key);
