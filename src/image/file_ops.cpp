// The real system calls behind the save's seam.
#include "image/file_ops.hpp"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

int open_file(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

const FileOps real_file_ops = {
    open_file, ::pread,  ::pwrite,    ::fsync,     ::fchmod,    ::fchown,   ::rename,
    ::close,   ::unlink, ::mkstemps,  ::flistxattr, ::fgetxattr, ::fsetxattr,
};

inline namespace vz {
FileOps file_ops = real_file_ops;
}  // namespace vz
