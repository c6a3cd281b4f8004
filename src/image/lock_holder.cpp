// Finding the holder of a flock through /proc.
#include "image/lock_holder.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "image/file_ops.hpp"

namespace {

// The part of `s` from `from` on, at most `n` long: substr without its
// out-of-range throw, which alone would load the C++ runtime.
std::string_view piece(std::string_view s, std::size_t from,
                       std::size_t n = std::string_view::npos) {
  if (from > s.size()) from = s.size();
  const std::size_t left = s.size() - from;
  return {s.data() + from, n < left ? n : left};
}

// The next word of `line` from `at` on, blanks skipped.
std::string_view next_word(std::string_view line, std::size_t &at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t from = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return piece(line, from, at - from);
}

// A decimal or hexadecimal number that is the whole of `word`.
bool number_in(std::string_view word, int base, unsigned long long &value) {
  char text[32];
  if (word.empty() || word.size() >= sizeof text || word[0] == '-') return false;
  std::memcpy(text, word.data(), word.size());
  text[word.size()] = '\0';
  char *end = nullptr;
  value = std::strtoull(text, &end, base);
  return *end == '\0';
}

// "MAJOR:MINOR:INODE" as /proc/locks writes it (hex, hex, decimal).
bool names_file(std::string_view word, dev_t dev, ino_t ino) {
  const std::size_t a = word.find(':');
  const std::size_t b = a == word.npos ? a : word.find(':', a + 1);
  if (b == word.npos) return false;
  unsigned long long maj = 0, min = 0, in = 0;
  return number_in(piece(word, 0, a), 16, maj) &&
         number_in(piece(word, a + 1, b - a - 1), 16, min) &&
         number_in(piece(word, b + 1), 10, in) && maj == major(dev) && min == minor(dev) &&
         in == ino;
}

// Reads a /proc file's first line into `text` (its newline dropped); false
// where it cannot be read.
bool first_line(const char *path, char *text, std::size_t size) {
  const int fd = file_ops.openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t r = file_ops.pread(fd, text, size - 1, 0);
  file_ops.close(fd);
  if (r <= 0) return false;
  text[r] = '\0';
  text[std::strcspn(text, "\n")] = '\0';
  return text[0] != '\0';
}

// The first holder /proc/locks shows for the file, or 0. Read in pieces,
// line by line; a line longer than the buffer is passed over.
int holder_pid(dev_t dev, ino_t ino) {
  const int fd = file_ops.openat(AT_FDCWD, "/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  static char buf[8192];
  std::size_t have = 0;
  off_t at = 0;
  int pid = 0;
  ssize_t r = 0;
  while (!pid && (r = file_ops.pread(fd, buf + have, sizeof buf - have, at)) > 0) {
    at += r;
    have += static_cast<std::size_t>(r);
    std::size_t from = 0;
    for (const char *nl;
         !pid && (nl = static_cast<const char *>(std::memchr(buf + from, '\n', have - from)));
         from = static_cast<std::size_t>(nl - buf) + 1)
      pid = flock_holder_in({buf + from, static_cast<std::size_t>(nl - buf) - from}, dev, ino);
    if (from == 0 && have == sizeof buf) from = have;  // no line end in the whole buffer
    std::memmove(buf, buf + from, have - from);
    have -= from;
  }
  file_ops.close(fd);
  return pid;
}

}  // namespace

int flock_holder_in(std::string_view line, dev_t dev, ino_t ino) {
  std::size_t at = 0;
  next_word(line, at);  // "12:", the lock's number
  std::string_view kind = next_word(line, at);
  if (kind == "->") return 0;  // a process blocked on the lock, not its holder
  next_word(line, at);         // ADVISORY
  next_word(line, at);         // READ or WRITE
  const std::string_view pid = next_word(line, at);
  unsigned long long n = 0;
  if (kind != "FLOCK" || !number_in(pid, 10, n) || n == 0 || n > 0x7fffffff) return 0;
  return names_file(next_word(line, at), dev, ino) ? static_cast<int>(n) : 0;
}

LockHolder lock_holder_of(int fd) {
  LockHolder h{};
  struct stat st {};
  if (file_ops.fstat(fd, &st) != 0 || (h.pid = holder_pid(st.st_dev, st.st_ino)) == 0) return h;
  char path[40], ours[sizeof h.comm];
  std::snprintf(path, sizeof path, "/proc/%d/comm", h.pid);
  if (!first_line(path, h.comm, sizeof h.comm)) return LockHolder{};  // gone meanwhile
  h.ours = h.comm[0] && first_line("/proc/self/comm", ours, sizeof ours) &&
           std::strcmp(ours, h.comm) == 0;
  return h;
}
