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
// The terminal sends DEL (^?) for its Delete key, and something else for
// Backspace: DEL is then Delete.
void key_delete_is_del(bool yes);

// Registers the key strings of the terminal's description, looked up by
// capability name through `cap` (null where the terminal lacks one), and
// decides whether DEL is Delete (never where DEL is the erase character).
void register_key_caps(const char *(*cap)(const char *name), bool erase_is_del);
// The PC key of terminfo's kf1..kf48: F1..F12 plain, Shift, Ctrl; no code
// for the fourth dozen (Ctrl+Shift).
int function_cap_key(int n);

// Reads the first key from `in`. Returns the number of bytes it took and
// sets `key` to the PC key, or to -1 where the bytes give no key (a
// character code page 437 lacks, bytes of a reply or a paste). Returns 0,
// taking nothing, while `in` is only the start of a longer key and
// `more_may_follow`; without it at least one byte is always taken.
//
// What no one typed is never a key with a character: a mouse report, a
// terminal's reply (OSC, DCS, APC, PM, SOS, to their ST or, for an OSC,
// BEL), a sequence longer than any key, each 7-bit or 8-bit, give one key
// without a character at their end. A bracketed paste gives its printable
// ASCII characters as typed keys while `editing`, and nothing otherwise.
// Such bytes may come over many reads: the reader keeps where it is.
std::size_t decode_key(std::span<const unsigned char> in, bool more_may_follow, int &key,
                       bool editing = true);

// Whether the reader is inside a reply, an overlong sequence or a paste:
// then the terminal waits key_pause_ms for the next byte, and, where none
// came, calls key_reader_pause, which ends it and gives the key it ends
// in (or -1). A reply that never ends thus holds the keyboard no longer.
inline constexpr int key_pause_ms = 200;
bool key_reader_inside();
int key_reader_pause();
