// The way back: after a save that did not write the edits, the one
// command that applies them to the file as it is now, quoted so that a
// shell reads back exactly the same bytes.
#include "cli/way_back.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "image/file_ops.hpp"
#include "image/disk_image.hpp"
#include "image/image_file.hpp"
#include "image/image_read.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"
#include "cli/setting_text.hpp"
#include "base/utf8.hpp"

namespace {

// A word that a shell reads back as exactly these bytes, and that no shell
// reads as more than one command: in single quotes where every byte is
// printable ASCII or valid UTF-8 that is no control; else as $'...' with
// every byte that is not printable ASCII, and every ' and \, as a
// three-digit octal escape. bash, zsh, ksh93, mksh and a POSIX.1-2024
// shell read those exactly; a shell without $'...' (dash, posh) reads a
// wrong word, but as the quote holds no ' it never leaves it. Octal, not
// \xHH: ksh93 and mksh read hex digits after \x greedily. Written whole,
// however long.
bool plain_word(const unsigned char *s, std::size_t n) {
  for (std::size_t k = 0; k < n;) {
    char32_t c = 0;
    const std::size_t used = utf8_decode(s + k, n - k, c);
    if (used == 0 || is_control(c)) return false;
    k += used;
  }
  return true;
}

void put_shell_word(const char *word, std::FILE *to) {
  const auto *s = reinterpret_cast<const unsigned char *>(word);
  const std::size_t n = std::strlen(word);
  if (plain_word(s, n)) {
    std::fputc('\'', to);
    for (const char *p = word; *p; ++p)
      if (*p == '\'') std::fputs("'\\''", to);
      else std::fputc(*p, to);
    std::fputc('\'', to);
    return;
  }
  std::fputs("$'", to);
  for (std::size_t k = 0; k < n; ++k) {
    const bool as_is = s[k] >= 0x20 && s[k] < 0x7F && s[k] != '\'' && s[k] != '\\';
    if (as_is) std::fputc(s[k], to);
    else std::fprintf(to, "\\%03o", s[k]);
  }
  std::fputc('\'', to);
}

// The file as it is now, in a buffer of its own; the bytes the start read
// where it cannot be read whole.
struct FileNow {
  ImageBytes bin;
  std::int16_t len;
};

// Only a regular file is read, opened as data as the start opens it: a
// FIFO, a device or a socket put at its place is never opened.
bool read_regular_file(FileNow &now) {
  const DataFile f = open_as_data(AT_FDCWD, filename, 0);
  if (f.fd < 0) return false;
  ReadBytes got{0, true, 0};
  if (f.regular) got = read_from_start(f.fd, now.bin.data(), image_max);
  file_ops.close(f.fd);
  if (got.err || got.more) return false;
  now.len = static_cast<std::int16_t>(got.n);
  return true;
}

// Inside a disk image the file is read out of it, never at its path here.
bool read_disk_now(FileNow &now) {
  std::size_t n = 0;
  if (!read_disk_file_now(now.bin.data(), now.bin.size(), n)) return false;
  now.len = static_cast<std::int16_t>(n);
  return true;
}

void read_file_now(FileNow &now) {
  now.bin.fill(0);
  if (disk_mode() ? read_disk_now(now) : read_regular_file(now)) return;
  const std::span<const unsigned char> start = start_bytes();
  now.bin.fill(0);
  std::memcpy(now.bin.data(), start.data(), start.size());
  now.len = static_cast<std::int16_t>(start.size());
}

// Which of `sets` the file as it is now takes: each applied to what it
// reads, in order, then read back as a save there would store them.
// `refused` are those --set cannot give there (a value only a damaged file
// holds, reached with A or M from another such value), `lost` those the
// file cannot store.
struct Taken {
  SettingSet refused, lost, taken;
};

Taken takes(const FileNow &file, std::span<const char *const> sets) {
  static FileNow now;
  now = file;
  Settings applied{};
  decode_settings(applied, now.bin);
  Taken t{};
  SettingSet named{};
  char why[1024];
  for (const char *set : sets) {
    const Setting *o = setting_set_by(set);
    if (!o) continue;
    const std::size_t k = row_of(*o);
    named[k] = true;
    if (!apply_setting(applied, set, why, sizeof why)) t.refused[k] = true;
  }
  const SettingSet unstored = settings_a_save_loses(applied, file.bin, file.len);
  for (std::size_t k = 0; k < setting_count; ++k) {
    t.lost[k] = named[k] && !t.refused[k] && unstored[k];
    t.taken[k] = named[k] && !t.refused[k] && !unstored[k];
  }
  return t;
}

// --disk IMAGE (and --partition N) where the file is inside an image.
void put_disk_words(std::FILE *to) {
  const char *words[4];
  const int n = disk_mode() ? disk_words(words) : 0;
  for (int k = 0; k + 1 < n; k += 2) {
    std::fprintf(to, " %s ", words[k]);  // the option, then its value quoted
    put_shell_word(words[k + 1], to);
  }
}

// The command for the sets whose settings are `taken`, with --force where
// the file is not an image. Where the file's full path is longer than the
// program takes, it goes to the directory it was started in and names the
// file as it was named then.
void print_command(std::span<const char *const> sets, const SettingSet &taken, bool force) {
  std::fputs(" So lassen sich die Aenderungen auf die Datei, wie sie jetzt ist,"
             " anwenden:\n  ",
             stderr);
  const char *path = disk_mode() ? filename : edited_path();
  char cwd[PATH_MAX];
  if (!disk_mode() && std::strlen(path) >= filename_size && getcwd(cwd, sizeof cwd)) {
    std::fputs("cd -- ", stderr);
    put_shell_word(cwd, stderr);
    std::fputs(" && ", stderr);
    path = filename;
  }
  std::fputs(force ? "vadizozo --force" : "vadizozo", stderr);
  put_disk_words(stderr);
  for (const char *s : sets) {
    const Setting *o = setting_set_by(s);
    if (!o || !taken[row_of(*o)]) continue;
    std::fputs(" --set ", stderr);
    put_shell_word(s, stderr);
  }
  std::fputs(" -- ", stderr);
  put_shell_word(path, stderr);
  std::fputc('\n', stderr);
}

}  // namespace

void print_way_back(std::span<const char *const> sets) {
  static FileNow now;
  read_file_now(now);
  const Taken t = takes(now, sets);
  char names[512];
  setting_names(t.lost, names, sizeof names);
  if (names[0])
    std::fprintf(stderr, " Die Datei, wie sie jetzt ist, kann nicht speichern: %s\n", names);
  setting_names(t.refused, names, sizeof names);
  if (names[0])
    std::fprintf(stderr, " Mit --set nicht anzugeben (ein Wert, den sonst nur eine beschaedigte"
                         " Datei hat): %s\n", names);
  if (std::none_of(t.taken.begin(), t.taken.end(), [](bool k) { return k; })) return;
  print_command(sets, t.taken, image_look(now.bin, now.len) != ImageLook::image);
}

void print_way_back_of_form() {
  static SettingLines now;
  setting_lines(settings, now);
  const SettingSet edited = edited_settings();
  const char *sets[setting_count];
  std::size_t n = 0;
  for (std::size_t k = 0; k < setting_count; ++k)
    if (edited[k]) sets[n++] = now[k];
  if (n > 0) print_way_back({sets, n});
}
