// The settings as text on the command line, both ways: --print's
// name=value lines, and --set's NAME=VALUE read back into the settings.
#pragma once

#include <cstddef>
#include <cstdio>

#include "image/setting_table.hpp"

// The setting of a name (its first n characters), or null.
const Setting *setting_named(const char *name, std::size_t n);

// The line of one setting as --print writes it, "name=value" in UTF-8
// without the line break.
void setting_line(const Setting &s, char *out, std::size_t size);

// All 13 lines, in the order of the form.
void print_settings(std::FILE *to);

// Applies one NAME=VALUE to the settings and the text fields. On a value
// that is not accepted: false, a message naming the setting in `why`, and
// nothing changed.
bool apply_setting(const char *arg, char *why, std::size_t size);

// The 24 keys of the simulated function key: F1..F12 and Shift-F1..
// Shift-F12, by their scan codes; `name` gets the key's word, or false for
// a code that is not one of them.
bool fn_key_word(int code, char (&name)[12]);

// Every setting's line as it is now, and as the file read at the start
// gives it (the settings are left as they are).
using SettingLines = char[setting_count][512];
void setting_lines(SettingLines &now, SettingLines &then);
