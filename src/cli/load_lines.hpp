// --load FILE: the NAME=VALUE lines of a file (as --print writes them), the
// same assignments --set takes from the command line, each with its line
// number. Blank lines and lines whose first character other than white
// space is # are left out; blanks (spaces, tabs) at either end of a line
// and around its first = are not part of the name or the value.
#pragma once

#include <span>

inline constexpr int load_line_max = 1023;  // bytes of one line, without its line break
inline constexpr int load_sets_max = 1024;  // assignments in one file

enum class LoadRead { read, cannot_open, read_error, line_too_long, zero_byte, too_many };

struct LoadedLines {
  LoadRead result;
  int line;   // the line where reading stopped, for a result other than read
  int error;  // errno, for cannot_open and read_error
  std::span<const char *const> sets;  // the assignments in file order
  std::span<const int> line_numbers;  // the line of each
};

// Reads the file (path "-": standard input) to its end; the assignments stay
// valid until the next call.
LoadedLines read_load_lines(const char *path);

// Why the file could not be taken, on standard error, naming it and the line.
void report_load_failure(const char *path, const LoadedLines &loaded);

// Why a line was refused, on standard error, naming the file and the line.
void report_refused_line(const char *path, int line, const char *why);
