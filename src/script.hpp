// The settings without the form: --print writes them as name=value lines,
// --set changes them by name and saves like S, with the same limits and
// the same safe save.
#pragma once

#include <cstddef>
#include <cstdio>

#include "command_line.hpp"

// The line of one setting (by its option letter) as --print writes it,
// "name=value" in UTF-8 without the line break.
void setting_line(char letter, char *out, std::size_t size);

// All 13 lines, in the order of the form.
void print_settings(std::FILE *to);

// Applies one NAME=VALUE to the settings and the text fields. On a value
// that is not accepted: false, a message naming the setting in `why`, and
// nothing changed.
bool apply_setting(const char *arg, char *why, std::size_t size);

// The two modes, from locating the file to the exit code.
int run_print(const CommandLine &cl, const char *argv0);
int run_set(const CommandLine &cl, const char *argv0);

// After the form's save was refused because the file changed since the
// start: the one command that applies this run's edits to the file as it
// is now, on standard error.
void print_way_back_of_form();

// After the form's save: the edited settings that lie beyond the end of a
// short file and so were not stored, as a note for the closing line; ""
// where there are none.
const char *unstored_edits_note();
