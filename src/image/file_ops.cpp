// The real system calls behind the save's seam.
#include "image/file_ops.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// openat is declared variadic, so its address does not fit the table's four-argument pointer; this
// wrapper gives it that fixed signature.
int open_at(int dir, const char *path, int flags, mode_t mode) {
  return ::openat(dir, path, flags, mode);
}

// mkstemps with upper-case names: a FAT directory keeps VZ4K7Q2M.TMP as a
// plain 8.3 entry, where a mixed-case name would need a long-name entry.
int upper_case_temp(int dir, char *templ, int suffix_len) {
  constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t n = std::strlen(templ);
  // The negative test comes first, as the cast would turn such a length into a huge one.
  if (suffix_len < 0 || n < 6 + static_cast<std::size_t>(suffix_len)) {
    errno = EINVAL;
    return -1;
  }
  // For VZXXXXXX.TMP with suffix_len 4, 12 - 4 - 6 puts x at index 2, just past VZ.
  char *x = templ + n - static_cast<std::size_t>(suffix_len) - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
    for (int k = 0; k < 6; ++k) x[k] = letters[r[k] % (sizeof letters - 1)];
    // O_EXCL refuses a name already there, so an existing file is never opened; templ keeps the
    // name made.
    int fd = ::openat(dir, templ, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name earns another draw; other errors return with errno intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Designated initializers must keep FileOps' member order; an entry left out would be a null
// pointer.
const FileOps real_file_ops = {
    .openat = open_at,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .renameat = ::renameat,
    .close = ::close,
    .unlinkat = ::unlinkat,
    .mkstempsat = upper_case_temp,
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .flock = ::flock,
    .fremovexattr = ::fremovexattr,
    .fstatat = ::fstatat,
    .fstat = ::fstat,
    .realpath = ::realpath,
    .fstatfs = ::fstatfs,
    .fstatvfs = ::fstatvfs,
};

inline namespace vz {
// A copy, so swapping entries here leaves real_file_ops intact.
FileOps file_ops = real_file_ops;
}  // namespace vz
