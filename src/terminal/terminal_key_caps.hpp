// The key strings a terminal's description names, registered so that the
// key reader reads each of them as its PC key before any grammar.
#pragma once

#include <cstddef>
#include <span>

// Registers a sequence that the terminal's description names for a key, so
// that it is read as that key (pc: a character code or extended(scan)).
// Sequences that do not start with Esc, Esc alone, and those that do not fit
// are ignored.
void key_sequence_add(const char *sequence, int pc);
void key_sequences_clear();
// The terminal sends DEL (^?) for its Delete key, and something else for
// Backspace: DEL is then Delete.
void key_delete_is_del(bool yes);
bool key_del_is_delete();

// Registers the key strings of the terminal's description, looked up by
// capability name through `cap` (null where the terminal lacks one), and
// decides whether DEL is Delete (never where DEL is the erase character).
void register_key_caps(const char *(*cap)(const char *name), bool erase_is_del);
// The PC key of terminfo's kf1..kf48: F1..F12 plain, Shift, Ctrl; no code
// for the fourth dozen (Ctrl+Shift).
int function_cap_key(int n);

// What the registered sequences make of the start of the input: the longest
// one it begins with (length 0: none), and whether it is the start of one
// longer than what is there.
struct registered_key {
  std::size_t length;
  int pc;
  bool longer_may_follow;
};
registered_key registered_key_at(std::span<const unsigned char> in);
