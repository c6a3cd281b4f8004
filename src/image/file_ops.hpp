// Every system call of the save and of reading the image (the look at the
// path, the lock, the read back, the writes): the real ones, behind one
// table, so that a test can make any of them fail. Names are reached
// through a directory's descriptor (openat and its kin): the save opens
// the file's directory once and then works only through it.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

struct FileOps {
  int (*openat)(int dir, const char *path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void *buf, std::size_t n, off_t at);
  ssize_t (*pwrite)(int fd, const void *buf, std::size_t n, off_t at);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*renameat)(int from_dir, const char *from, int to_dir, const char *to);
  int (*close)(int fd);
  int (*unlinkat)(int dir, const char *path, int flags);
  // Makes a new file in `dir` from a name ending in XXXXXX and `suffix_len`
  // more characters: upper-case letters and digits only, mode 0600.
  int (*mkstempsat)(int dir, char *templ, int suffix_len);
  ssize_t (*flistxattr)(int fd, char *list, std::size_t size);
  ssize_t (*fgetxattr)(int fd, const char *name, void *value, std::size_t size);
  int (*fsetxattr)(int fd, const char *name, const void *value, std::size_t size, int flags);
  int (*flock)(int fd, int operation);
  int (*fremovexattr)(int fd, const char *name);
  int (*fstatat)(int dir, const char *path, struct stat *st, int flags);
  int (*fstat)(int fd, struct stat *st);
  char *(*realpath)(const char *path, char *resolved);
  int (*fstatfs)(int fd, struct statfs *st);
  int (*fstatvfs)(int fd, struct statvfs *st);
};

extern const FileOps real_file_ops;

inline namespace vz {  // link names apart from the libraries' (settings.hpp)
// The calls in use; the real ones unless a test has put others in.
extern FileOps file_ops;
}  // namespace vz
