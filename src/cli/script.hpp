// The settings without the form: --print writes them as name=value lines,
// --set changes them by name and saves like S, with the same limits and
// the same safe save.
#pragma once

#include "cli/command_line.hpp"
#include "cli/setting_text.hpp"
#include "cli/way_back.hpp"

// The two modes, from locating the file to the exit code.
int run_print(const CommandLine &cl, const char *argv0);
int run_set(const CommandLine &cl, const char *argv0);

// After the form's save: the edited settings that lie beyond the end of a
// short file and so were not stored, as a note for the closing line; ""
// where there are none.
const char *unstored_edits_note();
