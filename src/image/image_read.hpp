// The one reader of the image file's bytes: the start, the save's check
// and the way back all read the file this way, through the system-call
// seam, from its first byte.
#pragma once

#include <cstddef>

// What a read from offset 0 found: `n` bytes (at most the buffer's size),
// whether the file goes on past them, and the errno of a failure (0).
struct ReadBytes {
  std::size_t n;
  bool more;
  int err;
};

// Reads `fd` from its start into `buf` of `size` bytes, without moving its
// offset, and looks one byte further to tell a file that fits from a longer
// one.
ReadBytes read_from_start(int fd, unsigned char *buf, std::size_t size);
