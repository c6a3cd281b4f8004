#include "image/image_read.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

#include "image/file_ops.hpp"

namespace {

// One pread that a signal does not cut short.
ssize_t read_at(int fd, void *buf, std::size_t n, off_t at) {
  ssize_t r;
  do r = file_ops.pread(fd, buf, n, at);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

ReadBytes read_from_start(int fd, unsigned char *buf, std::size_t size) {
  ReadBytes got{0, false, 0};
  ssize_t r = 1;
  while (got.n < size && (r = read_at(fd, buf + got.n, size - got.n, static_cast<off_t>(got.n))) > 0)
    got.n += static_cast<std::size_t>(r);
  unsigned char past = 0;
  if (r > 0) r = read_at(fd, &past, 1, static_cast<off_t>(got.n));
  if (r < 0) got.err = errno;
  got.more = r > 0;
  return got;
}

int reopen_inode(int fd, int flags) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return file_ops.openat(AT_FDCWD, proc, flags | O_NOCTTY | O_CLOEXEC, 0);
}

bool no_proc(int err) { return err == ENOENT || err == ENOTDIR; }

namespace {

// The inode behind the O_PATH descriptor `looked`, opened for reading:
// through /proc it is that very inode; without /proc by its name again,
// and only while it is still that inode.
int reopen_for_reading(int looked, const struct stat &st, int dir, const char *name, int flags) {
  constexpr int reading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = reopen_inode(looked, reading);
  if (fd >= 0 || !no_proc(errno)) return fd;
  fd = file_ops.openat(dir, name, reading | flags, 0);
  struct stat now {};
  if (fd < 0 || (file_ops.fstat(fd, &now) == 0 && now.st_dev == st.st_dev &&
                 now.st_ino == st.st_ino))
    return fd;
  file_ops.close(fd);
  errno = ESTALE;  // another file came to the name meanwhile
  return -1;
}

}  // namespace

DataFile open_as_data(int dir, const char *name, int flags) {
  const int looked = file_ops.openat(dir, name, O_PATH | O_NOCTTY | O_CLOEXEC | flags, 0);
  if (looked < 0) return {-1, false, 0};
  struct stat st {};
  if (file_ops.fstat(looked, &st) != 0) return {looked, false, errno};
  if (!S_ISREG(st.st_mode)) return {looked, false, 0};
  const int fd = reopen_for_reading(looked, st, dir, name, flags);
  const int err = errno;
  file_ops.close(looked);
  errno = err;
  return {fd, fd >= 0, 0};
}
