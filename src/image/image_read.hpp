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

// The very inode behind `fd` opened anew with `flags` (O_NOCTTY and
// O_CLOEXEC added), through /proc/self/fd: whatever stands at its name
// by now. -1 with errno; no_proc(errno) where /proc is not there to do it.
int reopen_inode(int fd, int flags);
bool no_proc(int err);

// A file opened as data only. Its type is looked at through an O_PATH
// descriptor first, so that nothing but a regular file is ever opened: a
// terminal or a modem's port at the name would otherwise be opened (and a
// port's DTR raised) before it could be refused. `fd` is open for reading
// where the file is regular; else (not regular, or its type could not be
// looked at) it is the O_PATH descriptor, for fstat alone, and `regular` is
// false. -1 with errno where nothing is there.
struct DataFile {
  int fd;
  bool regular;
  int look_err;  // where the type could not be looked at: fstat's errno
};
DataFile open_as_data(int dir, const char *name, int flags);
