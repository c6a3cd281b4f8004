// The way back: after a save that did not write the edits, the one
// command that applies them to the file as it is now, quoted so that a
// shell reads back exactly the same bytes.
#include "way_back.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "image/image_file.hpp"
#include "setting_text.hpp"
#include "utf8.hpp"

namespace {

// A word that bash, zsh and ksh read back as exactly these bytes: in
// single quotes where every byte is printable ASCII or valid UTF-8 that
// is no control, else as $'...' with \xHH for every other byte. Written
// whole, however long.
void put_shell_word(const char *word, std::FILE *to) {
  const auto *s = reinterpret_cast<const unsigned char *>(word);
  const std::size_t n = std::strlen(word);
  bool plain = true;
  for (std::size_t k = 0; k < n && plain;) {
    char32_t c = 0;
    const std::size_t used = utf8_decode(s + k, n - k, c);
    plain = used > 0 && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
    k += used;
  }
  if (plain) {
    std::fputc('\'', to);
    for (const char *p = word; *p; ++p)
      if (*p == '\'') std::fputs("'\\''", to);
      else std::fputc(*p, to);
    std::fputc('\'', to);
    return;
  }
  std::fputs("$'", to);
  for (std::size_t k = 0; k < n; ++k) {
    if (s[k] == '\'' || s[k] == '\\') std::fprintf(to, "\\%c", s[k]);
    else if (s[k] >= 0x20 && s[k] < 0x7F) std::fputc(s[k], to);
    else std::fprintf(to, "\\x%02x", s[k]);
  }
  std::fputc('\'', to);
}

// Where the file's full path is longer than the program takes, the
// command goes to the directory it was started in and names the file as
// it was named then.
}  // namespace

void print_way_back(std::span<const char *const> sets) {
  std::fputs(" So lassen sich die Aenderungen auf die Datei, wie sie jetzt ist,"
             " anwenden:\n  ",
             stderr);
  const char *path = edited_path();
  char cwd[PATH_MAX];
  if (std::strlen(path) >= filename_size && getcwd(cwd, sizeof cwd)) {
    std::fputs("cd -- ", stderr);
    put_shell_word(cwd, stderr);
    std::fputs(" && ", stderr);
    path = filename;
  }
  std::fputs("vadizozo", stderr);
  for (const char *s : sets) {
    std::fputs(" --set ", stderr);
    put_shell_word(s, stderr);
  }
  std::fputs(" -- ", stderr);
  put_shell_word(path, stderr);
  std::fputc('\n', stderr);
}

void print_way_back_of_form() {
  static SettingLines now, then;
  setting_lines(now, then);
  const char *sets[setting_count];
  std::size_t n = 0;
  for (std::size_t k = 0; k < setting_count; ++k)
    if (std::strcmp(now[k], then[k]) != 0) sets[n++] = now[k];
  if (n > 0) print_way_back({sets, n});
}
