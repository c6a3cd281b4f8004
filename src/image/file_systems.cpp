#include "image/file_systems.hpp"

#include <cerrno>
#include <span>

#include <sys/statfs.h>

#include "image/file_ops.hpp"

namespace {

struct FsRow {
  long magic;  // statfs f_type
  FsQuirks quirks;
};

constexpr FsRow quirk_rows[] = {
    // FUSE (fusefat among them) hands wrong bytes to two processes that read
    // one file at the same moment, so no two saves may have it open at once.
    // Its directories' numbers are compared: some FUSE file systems keep
    // real owners (bindfs, sshfs), and a new mount is a new device anyway.
    {0x65735546, {.lock_directory = true, .new_dir_inodes = false, .copy_up_parts_links = false}},
    // FAT (msdos, vfat) makes up inode numbers as it reads a directory in;
    // all its files have the one owner and mode of the mount, so no
    // directory there is anyone's more than another's.
    {0x4d44, {.lock_directory = false, .new_dir_inodes = true, .copy_up_parts_links = false}},
    // overlayfs copies a file of the lower layer up alone as it is opened
    // for writing: in place would part its links anyway.
    {0x794C7630, {.lock_directory = false, .new_dir_inodes = false, .copy_up_parts_links = true}},
};

// No right to make or give away a file there, a file system without modes,
// owners or attributes (FAT, FUSE), a single-file bind mount (EBUSY), a
// name too long, another device. ENOSPC, EDQUOT, EIO and EROFS are not
// among them: in place, a copy-on-write file system needs new blocks too,
// and a failed write-back there could leave the file half old, half new.
constexpr int in_place_reasons[] = {EPERM,  EACCES, ENOSYS, EOPNOTSUPP,   ENOTSUP,
                                    EINVAL, EBUSY,  EXDEV,  ENAMETOOLONG, EMLINK};

// What a file system without locks answers to flock.
constexpr int no_lock_reasons[] = {ENOLCK, EOPNOTSUPP, ENOTSUP, ENOSYS};

bool one_of(int err, std::span<const int> errs) {
  for (int e : errs)
    if (e == err) return true;
  return false;
}

}  // namespace

FsQuirks quirks_of(int fd) {
  struct statfs st {};
  if (file_ops.fstatfs(fd, &st) != 0) return {};
  for (const FsRow &row : quirk_rows)
    if (static_cast<long>(st.f_type) == row.magic) return row.quirks;
  return {};
}

bool sends_save_in_place(int err) { return one_of(err, in_place_reasons); }

bool means_no_locks(int err) { return one_of(err, no_lock_reasons); }

bool lock_needs_writer(int err) { return err == EBADF; }
