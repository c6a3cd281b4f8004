// Helpers shared by the tests: images made in memory and loaded, the
// settings as --print writes them, a --set command line, the screen read
// back as text, temporary directories.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "console/console.hpp"

using Bytes = std::vector<unsigned char>;

// A well-formed image of `size` bytes: filler, then the settings block of
// the given tone text, file names and commands.
struct ImageParts {
  std::size_t size = 1800;
  const char *tone = "0800,1200,010]";
  const char *hallo = "HALLO.VOC";
  const char *weiter = "WEITER.VOC";
  const char *weiter_cmd = "DT**21";
  const char *hangup_cmd = "H0";
  unsigned char byte185 = '#';
  unsigned char answer_class = '6';
  unsigned char method = 'A';
  unsigned char beep = 'A';
  unsigned char select = 'q';
  unsigned char modem = 1;
  unsigned char delay = 27;
  unsigned char fn_key = 60;
};
Bytes make_image(const ImageParts &parts);

// Puts bytes into voxam_bin as load_image would (len = their count).
void put_image(const Bytes &bytes);
Bytes image_bytes();  // the first len bytes of voxam_bin

// Fresh program state: settings, buffer and a blank console.
void fresh_state();

// Fresh state, then `image` in the buffer and its settings decoded.
void load(const Bytes &image);
// The file at `path` read and decoded as the program's start does, the
// start copy of the settings kept.
void load_file(const std::string &path);

// What --print writes for the settings now: the whole text, and its lines.
std::string printed_text();
std::vector<std::string> printed();

// The command line of `vadizozo --set SET... -- path`. It points into the
// texts given, which must outlive it.
CommandLine set_command_line(const char *path, std::initializer_list<const char *> sets);
CommandLine set_command_line(const char *path, const std::vector<std::string> &sets);
// The command line `vadizozo WORDS...` as the program parses it; the words
// live on until the next call, as the CommandLine points into them.
CommandLine parsed(std::initializer_list<const char *> words);

// Row `row` (1-based) as 80 characters of code page 437, 0 shown as blank,
// and its intensities as '1' (high) and '0' (low).
std::string row_text(int row);
std::string row_high(int row);

// Code page 437 text of the two frame characters, for readable expectations.
std::string cp(const char *utf8);

// A directory that is removed with everything in it when the test ends.
struct TempDir {
  explicit TempDir(const char *under = "/tmp");
  ~TempDir();
  std::string path;
  std::string file(const char *name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const Bytes &bytes);
Bytes read_file(const std::string &path);
