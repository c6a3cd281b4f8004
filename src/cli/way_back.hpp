// The way back: the one command that applies a run's edits to the file as
// it is now, on standard error, after a save that did not write them.
#pragma once

#include <span>

// The command for these NAME=VALUE words.
void print_way_back(std::span<const char *const> sets);

// The command for the form's edits: the settings that differ from the
// file read at the start.
void print_way_back_of_form();
