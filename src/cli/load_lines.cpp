// The --load file read whole before the image is locked, so that a file
// that is slow to come (a pipe) never holds the lock, and a line that is
// not one --set would take refuses the load before anything is written.
#include "cli/load_lines.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/number_text.hpp"
#include "base/shown_text.hpp"

namespace {

// The assignments' texts, one after the other, each terminated.
char text_pool[64 * 1024];
const char *sets[load_sets_max];
int line_numbers[load_sets_max];

// Blank, or a comment: nothing to apply.
bool left_out(const char *line) {
  while (is_c_space(*line)) ++line;
  return *line == '\0' || *line == '#';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line as NAME=VALUE, as a configuration file is read: blanks at
// either end of the line and around its first = left out. Written over
// itself (it only gets shorter); its new length.
std::size_t as_assignment(char *line) {
  const char *from = line;
  while (is_blank(*from)) ++from;
  std::size_t n = 0;
  const char *eq = std::strchr(from, '=');
  if (eq) {
    const char *name_end = eq;
    while (name_end > from && is_blank(name_end[-1])) --name_end;
    while (from < name_end) line[n++] = *from++;
    line[n++] = '=';
    for (from = eq + 1; is_blank(*from); ++from) {}
  }
  while (*from) line[n++] = *from++;
  while (n > 0 && is_blank(line[n - 1])) --n;
  line[n] = '\0';
  return n;
}

// One line without its line break (and the \r of a CR LF); at the end of
// the file with nothing read, `length` is -1.
struct Line {
  LoadRead result;
  int length;
};

Line next_line(std::FILE *in, char (&line)[load_line_max + 2]) {
  int n = 0, c = 0;
  bool zero = false;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (n > load_line_max) return {LoadRead::line_too_long, n};  // it may never end (/dev/zero)
    if (c == '\0') zero = true;
    line[n++] = static_cast<char>(c);
  }
  if (c == EOF && std::ferror(in)) return {LoadRead::read_error, n};
  if (c == EOF && n == 0) return {LoadRead::read, -1};
  if (n > 0 && line[n - 1] == '\r') --n;
  line[n] = '\0';
  if (n > load_line_max) return {LoadRead::line_too_long, n};
  return {zero ? LoadRead::zero_byte : LoadRead::read, n};
}

LoadedLines all_read(int count) {
  const auto n = static_cast<std::size_t>(count);
  return {LoadRead::read, 0, 0, {sets, n}, {line_numbers, n}};
}

// The lines of an open file: its assignments in the pool, or why not.
LoadedLines read_lines(std::FILE *in) {
  static char line[load_line_max + 2];
  std::size_t used = 0;
  int count = 0;
  for (int number = 1;; ++number) {
    const Line l = next_line(in, line);
    if (l.result != LoadRead::read) return {l.result, number, errno, {}, {}};
    if (l.length < 0) return all_read(count);
    // the byte order mark a Windows editor puts before the first line
    const std::size_t mark = number == 1 && std::strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (left_out(line + mark)) continue;
    const std::size_t size = as_assignment(line + mark) + 1;
    if (count == load_sets_max || used + size > sizeof text_pool)
      return {LoadRead::too_many, number, 0, {}, {}};
    std::memcpy(text_pool + used, line + mark, size);
    sets[count] = text_pool + used;
    line_numbers[count++] = number;
    used += size;
  }
}

}  // namespace

LoadedLines read_load_lines(const char *path) {
  const bool standard_input = std::strcmp(path, "-") == 0;
  errno = 0;
  std::FILE *in = standard_input ? stdin : std::fopen(path, "rb");
  if (!in) return {LoadRead::cannot_open, 0, errno, {}, {}};
  errno = 0;
  const LoadedLines loaded = read_lines(in);
  if (!standard_input) std::fclose(in);
  return loaded;
}

namespace {

const char *list_name(const char *path) {
  return std::strcmp(path, "-") == 0 ? "die Standardeingabe" : shown(path);
}

}  // namespace

void report_refused_line(const char *path, int line, const char *why) {
  std::fprintf(stderr, "VADIZOZO: --load %s, Zeile %d: %s\n Nichts wurde gespeichert.\n",
               list_name(path), line, why);
}

void report_load_failure(const char *path, const LoadedLines &loaded) {
  char why[128];
  switch (loaded.result) {
    case LoadRead::read: return;
    case LoadRead::cannot_open:
    case LoadRead::read_error:
      std::fprintf(stderr, "VADIZOZO: --load %s: %s\n Nichts wurde gespeichert.\n",
                   list_name(path), std::strerror(loaded.error ? loaded.error : EIO));
      return;
    case LoadRead::line_too_long:
      std::snprintf(why, sizeof why, "laenger als %d Bytes", load_line_max);
      break;
    case LoadRead::zero_byte:
      std::snprintf(why, sizeof why, "ein Nullbyte (als \\x00 schreiben)");
      break;
    case LoadRead::too_many:
      std::snprintf(why, sizeof why, "mehr als %d Zuweisungen", load_sets_max);
      break;
  }
  report_refused_line(path, loaded.line, why);
}
