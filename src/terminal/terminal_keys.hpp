// How the bytes a terminal sends become PC key codes: the byte grammar
// reads a key value, which key_value.hpp's table makes a PC code
// (characters as their code page 437 code, keys without a character as
// extended(scan code)).
#pragma once

#include <cstddef>
#include <span>

#include "base/pc_keys.hpp"
#include "terminal/key_value.hpp"
#include "terminal/terminal_key_caps.hpp"


// How long the rest of a started key may take to arrive.
enum class key_wait { esc_delay, string_bound };

struct key_read {
  std::size_t used;  // bytes taken; 0: the bytes are only the start of something longer
  int key;           // the PC key, or no_key where the bytes give none
  key_wait wait;     // with used == 0: string_bound (key_pause_ms) inside a reply or a
                     // paste, or a sequence no key begins with; else esc_delay
};

// What the reader is inside of across reads: bytes nobody typed (a
// sequence longer than any key, a terminal's reply, a paste, the rest of
// one too long, dropped), counted, not kept, so the input buffer's size
// never decides where a key ends. A fresh reader is inside nothing.
enum class key_inside : unsigned char { nothing, long_sequence, string, paste, dropping };

struct KeyReader {
  key_inside inside = key_inside::nothing;
  bool bel_ends = false;   // an OSC: BEL ends it as well as ST
  std::size_t length = 0;  // its bytes so far
};

// Reads the first key from `in`. While `in` is only the start of a longer
// key and `more_may_follow`, nothing is taken (used 0); without it at least
// one byte is always taken.
//
// What nobody typed is no key at all: a mouse report, a terminal's reply
// (OSC, DCS, APC, PM, SOS, to their ST or, for an OSC, BEL; focus events,
// cursor position, device attribute, mode and window reports), a sequence
// longer than any key, each 7-bit or 8-bit. Their bodies are read
// character by character, so a byte of a UTF-8 character never ends them.
// A bracketed paste gives its printable ASCII characters as typed keys
// while `editing`, and nothing otherwise. Such bytes may come over many
// reads: the reader keeps where it is. A sequence nobody knows is a key
// without a character.
key_read decode_key(KeyReader &reader, std::span<const unsigned char> in, bool more_may_follow,
                    bool editing);

// Whether the reader is inside a reply, an overlong sequence or a paste:
// then the terminal waits key_pause_ms for the next byte, and, where none
// came, calls key_reader_pause, which ends it and gives the key it ends in
// (no_key: nothing of it was typed). A reply that never ends thus holds the
// keyboard no longer.
inline constexpr int key_pause_ms = 200;
bool key_reader_inside(const KeyReader &reader);
int key_reader_pause(KeyReader &reader);

// The terminal's one reader, which the terminal's input reads, and the
// same three on it.
extern KeyReader terminal_key_reader;
key_read decode_key(std::span<const unsigned char> in, bool more_may_follow, bool editing);
bool key_reader_inside();
int key_reader_pause();
