// The settings as text on the command line, both ways: --print's
// name=value lines, and --set's NAME=VALUE read back into the settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

#include "image/setting_table.hpp"

// The setting of a name (its first n characters), or null.
const Setting *setting_named(const char *name, std::size_t n);
// The setting a name that names none was likely meant for: the one it
// differs from only in letter case or by one or two letters, or null.
const Setting *setting_meant(const char *name, std::size_t n);
// The setting a NAME=VALUE sets, or null; and a setting's row.
const Setting *setting_set_by(const char *assignment);
inline std::size_t row_of(const Setting &s) { return static_cast<std::size_t>(&s - setting_table); }

// The line of one setting of `from` as --print writes it, "name=value" in
// UTF-8 without the line break.
void setting_line(const Setting &s, const Settings &from, char *out, std::size_t size);

// All 13 lines of the live settings, in the order of the form.
void print_settings(std::FILE *to);

// Applies one NAME=VALUE to `to`, its texts included. On a value that is
// not accepted: false, a message naming the setting in `why` ("NAME:
// ...", for the caller to say where it came from), and nothing changed.
bool apply_setting(Settings &to, const char *arg, char *why, std::size_t size);

// The 24 keys of the simulated function key: F1..F12 and Shift-F1..
// Shift-F12, by their scan codes; `name` gets the key's word, or false for
// a code that is not one of them.
bool fn_key_word(int code, char (&name)[12]);

// Every setting's line of `from`.
using SettingLines = char[setting_count][512];
void setting_lines(const Settings &from, SettingLines &lines);

// Some of the settings, by their rows of the settings table.
using SettingSet = std::array<bool, setting_count>;

// The live settings whose lines differ from the start copy's.
SettingSet edited_settings();

// Two questions a short file raises, each with its own answer:
//
// Which settings a file of `length` bytes does not hold at all, their last
// byte lying past its end: the values --print shows that come from no
// byte of the file.
SettingSet settings_past_the_end(std::int16_t length);

// Which edits a save into such a file would not store: the settings that a
// file of `length` bytes, holding `image` with `values` encoded over it,
// does not read back as the whole encoded image does. Rounding that every
// file does (800.4 Hz to 800, a delay to its ticks) is thus never counted.
SettingSet settings_a_save_loses(const Settings &values, const ImageBytes &image,
                                 std::int16_t length);

// The names of `which`, as "a, b, c"; "" for none.
void setting_names(const SettingSet &which, char *out, std::size_t size);
