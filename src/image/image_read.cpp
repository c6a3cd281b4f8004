#include "image/image_read.hpp"

#include <cerrno>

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
