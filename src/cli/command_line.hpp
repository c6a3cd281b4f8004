// The command line: options first, then an optional --, then at most one
// file. One parser for the form and for the scriptable modes.
#pragma once

#include <cstdio>

// load is an option's kind only: --load FILE makes a set run.
enum class RunMode { form, help, version, print, set, load, error };

inline constexpr int max_sets = 64;

struct CommandLine {
  RunMode mode = RunMode::form;
  const char *path = nullptr;  // the file named; null: it is looked up
  const char *sets[max_sets] = {};
  int set_count = 0;
  const char *load = nullptr;  // --load: the file of NAME=VALUE lines ("-": standard input)
  bool force = false;          // --force: --set changes a file that is not an image
  int wait_ms = -1;            // --wait: the saves' bound on their wait; -1: the default
  const char *disk = nullptr;  // -i, --disk: the disk image that holds the file; path is inside it
  int partition = 0;           // --partition: its number as Linux counts; 0: the first FAT one
  char error[512] = {};  // for RunMode::error: what was wrong, escaped
};

CommandLine parse_command_line(int argc, char **argv);

// The short usage text (German), for --help and after a wrong option.
void print_short_usage(std::FILE *to);

// --help: the short usage, then every setting with its value words or
// range.
void print_help(std::FILE *to);

// "vadizozo X.Y.Z", then the copyright and licence lines.
void print_version();
