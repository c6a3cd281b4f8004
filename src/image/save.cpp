// The save. When the file has one link, the new contents go to a new file
// beside it, which is made the user's, flushed and renamed over it, so the
// old contents stay whole until the rename. Where that cannot be done
// without a side effect, the file is overwritten in place, and any failure
// from the first write on puts the old bytes back.
#include "image/save.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/file_ops.hpp"

namespace {

StartFile start{};

// Reasons a replace-by-rename cannot be done that are not the disk failing:
// no right to make or give away a file there, a file system without modes,
// owners or attributes (FAT, FUSE), a single-file bind mount (EBUSY), a
// name too long, another device. ENOSPC, EDQUOT, EIO and EROFS are not
// among them: in place, a copy-on-write file system needs new blocks too,
// and a failed write-back there could leave the file half old, half new.
constexpr int in_place_reasons[] = {EPERM,  EACCES, ENOSYS, EOPNOTSUPP, ENOTSUP,
                                    EINVAL, EBUSY,  EXDEV,  ENAMETOOLONG, EMLINK};

bool in_place_instead(int err) {
  for (int e : in_place_reasons)
    if (e == err) return true;
  return false;
}

SaveOutcome outcome(SaveResult r, int err) {
  SaveOutcome o{};
  o.result = r;
  o.err = err;
  return o;
}

// Writes all n bytes from offset 0; `done` is how many reached the file,
// so that a failure puts back only what may have changed.
int write_all(int fd, const unsigned char *data, std::size_t n, std::size_t &done) {
  done = 0;
  while (done < n) {
    ssize_t w = file_ops.pwrite(fd, data + done, n - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

void directory_of(const char *path, char (&dir)[PATH_MAX]) {
  const char *slash = std::strrchr(path, '/');
  const std::size_t n = slash && slash != path ? static_cast<std::size_t>(slash - path) : 1;
  std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(n), slash ? path : ".");
}

int fsync_directory(const char *path) {
  char dir[PATH_MAX];
  directory_of(path, dir);
  int fd = file_ops.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int err = file_ops.fsync(fd) != 0 ? errno : 0;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  return err;
}

// ---------------------------------------------------------------- the file

enum class Found { same, gone, changed, error };

// Whether `real` is a regular file that holds exactly the start's bytes;
// `links` is its link count then. Opened without blocking, so a FIFO put
// there cannot hang the save.
Found same_bytes(const char *real, int &err, nlink_t &links) {
  int fd = file_ops.open(real, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    return errno == ELOOP ? Found::changed : Found::error;
  }
  static unsigned char now[image_max + 1];
  struct stat st {};
  std::size_t got = 0;
  Found found = Found::changed;
  if (fstat(fd, &st) != 0) {
    err = errno;
    found = Found::error;
  } else if (S_ISREG(st.st_mode)) {
    links = st.st_nlink;
    ssize_t r = 1;
    while (got < sizeof now && (r = file_ops.pread(fd, now + got, sizeof now - got,
                                                   static_cast<off_t>(got))) > 0)
      got += static_cast<std::size_t>(r);
    if (r < 0) {
      err = errno;
      found = Found::error;
    } else if (got == start.n && std::memcmp(now, start.bytes, got) == 0) {
      found = Found::same;
    }
  }
  file_ops.close(fd);
  return found;
}

// A file that is gone may be made anew only where nothing stands at its
// place and its directory is the one it was in: an unplugged stick leaves
// an empty mount point on another device behind.
Found gone_or_changed() {
  struct stat st {};
  if (lstat(start.real, &st) == 0 || errno != ENOENT) return Found::changed;
  char dir[PATH_MAX], dir_real[PATH_MAX];
  directory_of(start.real, dir);
  if (!realpath(dir, dir_real) || std::strcmp(dir, dir_real) != 0) return Found::changed;
  if (stat(dir, &st) != 0 || st.st_dev != start.dir_dev) return Found::changed;
  return Found::gone;
}

// Is `path` still the file that was read: the same real path, a link only
// where it was one, a regular file with the same bytes? Time stamps and
// inode numbers do not count: FAT and FUSE give new ones on each mount.
Found find_start_file(const char *path, int &err, nlink_t &links) {
  struct stat st {};
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) {
      err = errno;
      return Found::error;
    }
    return start.was_link ? Found::changed : gone_or_changed();
  }
  if (S_ISLNK(st.st_mode) && !start.was_link) return Found::changed;
  char real[PATH_MAX];
  if (!realpath(path, real)) {
    if (errno == ENOENT) return gone_or_changed();  // a link whose target is gone
    err = errno;
    return Found::error;
  }
  if (std::strcmp(real, start.real) != 0) return Found::changed;
  return same_bytes(real, err, links);
}

// ---------------------------------------------------------------- by rename

// Copies the file's extended attributes (ACLs among them) to the new file.
// One that cannot be set there gives ENOTSUP, which sends the save in place.
int copy_attributes(const char *target, int to) {
  int from = file_ops.open(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (from < 0) return errno;
  static char names[4096], value[4096];
  int err = 0;
  ssize_t n = file_ops.flistxattr(from, names, sizeof names);
  if (n < 0) err = errno == ENOTSUP || errno == ENOSYS ? 0 : errno == ERANGE ? ENOTSUP : errno;
  for (ssize_t k = 0; !err && k < n; k += static_cast<ssize_t>(std::strlen(names + k)) + 1) {
    ssize_t v = file_ops.fgetxattr(from, names + k, value, sizeof value);
    if (v < 0) err = errno == ERANGE ? ENOTSUP : errno;
    else if (file_ops.fsetxattr(to, names + k, value, static_cast<std::size_t>(v), 0) != 0)
      err = ENOTSUP;
  }
  file_ops.close(from);
  return err;
}

int make_it_theirs(int fd, const char *target) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if ((st.st_uid != start.uid || st.st_gid != start.gid) &&
      file_ops.fchown(fd, start.uid, start.gid) != 0)
    return errno;
  if (file_ops.fchmod(fd, start.mode & 07777) != 0) return errno;
  return copy_attributes(target, fd);
}

// The new file's name is valid on every FAT variant (8.3 upper case).
SaveOutcome replace_by_rename(const char *target, const unsigned char *data, std::size_t n) {
  char dir[PATH_MAX], temp[PATH_MAX + 16];
  directory_of(target, dir);
  std::snprintf(temp, sizeof temp, "%s/VZXXXXXX.TMP", dir);
  int fd = file_ops.mkstemps(temp, 4);
  if (fd < 0) return outcome(SaveResult::unchanged, errno);
  std::size_t done = 0;
  int err = write_all(fd, data, n, done);
  if (!err) err = make_it_theirs(fd, target);
  if (!err && file_ops.fsync(fd) != 0) err = errno;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (!err && file_ops.rename(temp, target) != 0) err = errno;
  if (err) {
    SaveOutcome o = outcome(SaveResult::unchanged, err);
    if (file_ops.unlink(temp) != 0) std::snprintf(o.stray, sizeof o.stray, "%s", temp);
    return o;
  }
  err = fsync_directory(target);
  return outcome(err ? SaveResult::unconfirmed : SaveResult::saved, err);
}

// ---------------------------------------------------------------- in place

// Writes the first `done` start bytes back and flushes them.
bool put_back(const char *target, std::size_t done) {
  int fd = file_ops.open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::size_t back = 0;
  bool ok = write_all(fd, start.bytes, done, back) == 0 && file_ops.fsync(fd) == 0;
  return file_ops.close(fd) == 0 && ok;
}

// Not truncated first: the file keeps its length, n being the start's.
// Once an fsync of the file has failed, the kernel may have dropped its
// pages, so the old bytes are never claimed to be in place after that.
SaveOutcome overwrite_in_place(const char *target, const unsigned char *data, std::size_t n) {
  int fd = file_ops.open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return outcome(SaveResult::unchanged, errno);
  std::size_t done = 0;
  int err = write_all(fd, data, n, done);
  bool sync_failed = false;
  if (!err && file_ops.fsync(fd) != 0) {
    err = errno;
    sync_failed = true;
  }
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (!err) return outcome(SaveResult::saved, 0);
  const bool back = put_back(target, done);
  return outcome(back && !sync_failed ? SaveResult::unchanged : SaveResult::unknown, err);
}

// ---------------------------------------------------------------- anew

// The file was deleted while the form ran: made again exclusively, with
// the start's mode and, where it can be given, owner.
SaveOutcome create_anew(const unsigned char *data, std::size_t n) {
  int fd = file_ops.open(start.real, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         start.mode & 07777);
  if (fd < 0) return outcome(SaveResult::unchanged, errno);
  std::size_t done = 0;
  int err = write_all(fd, data, n, done);
  if (!err && file_ops.fchown(fd, start.uid, start.gid) != 0 && errno != EPERM) err = errno;
  if (!err && file_ops.fchmod(fd, start.mode & 07777) != 0 && !in_place_instead(errno))
    err = errno;
  if (!err && file_ops.fsync(fd) != 0) err = errno;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (err) {
    SaveOutcome o = outcome(SaveResult::unchanged, err);
    if (file_ops.unlink(start.real) != 0) {
      o.result = SaveResult::unknown;
      std::snprintf(o.stray, sizeof o.stray, "%s", start.real);
    }
    return o;
  }
  err = fsync_directory(start.real);
  return outcome(err ? SaveResult::unconfirmed : SaveResult::saved, err);
}

}  // namespace

int record_start(const char *path, const struct stat &file, const unsigned char *bytes,
                 std::size_t n) {
  start.mode = file.st_mode;
  start.uid = file.st_uid;
  start.gid = file.st_gid;
  struct stat st {};
  start.was_link = lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
  if (!realpath(path, start.real)) return errno;
  char dir[PATH_MAX];
  directory_of(start.real, dir);
  if (stat(dir, &st) != 0) return errno;
  start.dir_dev = st.st_dev;
  std::memcpy(start.bytes, bytes, n);
  start.n = n;
  return 0;
}

std::span<const unsigned char> start_bytes() { return {start.bytes, start.n}; }

SaveOutcome replace_image(const char *path, const unsigned char *data, std::size_t n) {
  int err = 0;
  nlink_t links = 0;
  switch (find_start_file(path, err, links)) {
    case Found::changed: return outcome(SaveResult::changed, 0);
    case Found::error: return outcome(SaveResult::unchanged, err);
    case Found::gone: return create_anew(data, n);
    case Found::same: break;
  }
  if (links == 1) {
    SaveOutcome o = replace_by_rename(start.real, data, n);
    if (o.result != SaveResult::unchanged || !in_place_instead(o.err) || o.stray[0]) return o;
  }
  return overwrite_in_place(start.real, data, n);
}
