// The save. Every save first locks the file it checks, so that two
// instances never both write one file from the same start. When the file
// has one link, the new contents go to a new file beside it, which is made
// the user's, flushed and renamed over it, so the old contents stay whole
// until the rename. Where that cannot be done without a side effect, the
// very file that was checked is overwritten in place, and any failure from
// the first write on puts the old bytes back.
#include "image/save.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ending_signals.hpp"
#include "image/file_ops.hpp"

inline namespace vz {
int save_wait_ms = lock_wait_ms;
}  // namespace vz

namespace {

StartFile start{};

// The file as the check found it: read through `fd`, locked (where the file
// system has locks), and its status at that moment.
struct Held {
  int fd = -1;
  int lock_fd = -1;  // where the lock needs a descriptor open for writing
  struct stat st {};
  bool for_caller = false;  // taken by lock_image: kept after the save
};
Held held;

// The directory's lock, on FUSE only (see lock_directory).
int dir_lock_fd = -1;

sigset_t mask_before;
bool signals_held = false;

// Reasons a replace-by-rename cannot be done that are not the disk failing:
// no right to make or give away a file there, a file system without modes,
// owners or attributes (FAT, FUSE), a single-file bind mount (EBUSY), a
// name too long, another device. ENOSPC, EDQUOT, EIO and EROFS are not
// among them: in place, a copy-on-write file system needs new blocks too,
// and a failed write-back there could leave the file half old, half new.
constexpr int in_place_reasons[] = {EPERM,  EACCES, ENOSYS, EOPNOTSUPP, ENOTSUP,
                                    EINVAL, EBUSY,  EXDEV,  ENAMETOOLONG, EMLINK};

bool one_of(int err, std::span<const int> errs) {
  for (int e : errs)
    if (e == err) return true;
  return false;
}

bool in_place_instead(int err) { return one_of(err, in_place_reasons); }

SaveOutcome outcome(SaveResult r, int err) {
  SaveOutcome o{};
  o.result = r;
  o.err = err;
  return o;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- the lock

void hold_signals() {
  if (signals_held) return;
  const sigset_t set = ending_signal_set();
  sigprocmask(SIG_BLOCK, &set, &mask_before);
  signals_held = true;
}

// A held signal that came meanwhile acts now.
void let_signals_go() {
  if (!signals_held) return;
  signals_held = false;
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

// The one bound of a save's wait, set as its first lock is sought: the
// directory (where it is locked), the file and every new try after a
// replacement all end by it, so the whole wait never exceeds save_wait_ms.
struct timespec wait_ends {};

// The holder of the lock the last refused wait was for.
LockHolder holder_seen{};

// A new wait: its end set from now, no holder seen yet.
void start_the_wait() {
  holder_seen = LockHolder{};
  clock_gettime(CLOCK_MONOTONIC, &wait_ends);
  const long long ns = wait_ends.tv_nsec + static_cast<long long>(save_wait_ms % 1000) * 1000000;
  wait_ends.tv_sec += save_wait_ms / 1000 + static_cast<time_t>(ns / 1000000000);
  wait_ends.tv_nsec = static_cast<long>(ns % 1000000000);
}

long long us_left() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(wait_ends.tv_sec - now.tv_sec) * 1000000 +
         (wait_ends.tv_nsec - now.tv_nsec) / 1000;
}

// `for_writing`: the file system grants an exclusive flock only to a
// descriptor open for writing (NFS emulates flock by byte-range locks).
enum class Lock { taken, none, busy, for_writing, error };

// What a file system without locks answers to flock: saved without one.
constexpr int no_lock_reasons[] = {ENOLCK, EOPNOTSUPP, ENOTSUP, ENOSYS};

// Waits for an exclusive lock on fd until the wait's end. An ending signal
// that arrives meanwhile ends the program at once: nothing has been
// written yet.
Lock wait_for_lock(int fd, int &err) {
  long pause_us = 500;  // doubled up to 20 ms: a save takes a few ms
  const sigset_t ending = ending_signal_set();
  for (;;) {
    if (file_ops.flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    if (errno == EINTR) continue;
    if (one_of(errno, no_lock_reasons)) return Lock::none;
    if (errno == EBADF) return Lock::for_writing;
    if (errno != EWOULDBLOCK) {
      err = errno;
      return Lock::error;
    }
    const long long left = us_left();
    if (left <= 0) {
      holder_seen = lock_holder_of(fd);
      return Lock::busy;
    }
    const long long us = left < pause_us ? left : pause_us;  // never past the end
    const struct timespec pause {
      static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L
    };
    pause_us = pause_us < 20000 ? pause_us * 2 : 20000;
    const int sig = sigtimedwait(&ending, nullptr, &pause);
    if (sig > 0) end_by_signal(sig);
  }
}

void close_held() {
  if (held.lock_fd >= 0) file_ops.close(held.lock_fd);
  if (held.fd >= 0) file_ops.close(held.fd);  // closing also ends the lock
  held = Held{};
}

// Locks the held file. Where only a descriptor open for writing can have
// an exclusive lock, one is opened (the same inode, through /proc) where
// the user may write the file; where not, the save goes on without a lock.
Lock lock_held(int &err) {
  const Lock first = wait_for_lock(held.fd, err);
  if (first != Lock::for_writing) return first;
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", held.fd);
  held.lock_fd = file_ops.open(proc, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (held.lock_fd < 0) return Lock::none;
  const Lock second = wait_for_lock(held.lock_fd, err);
  return second == Lock::for_writing ? Lock::none : second;
}

enum class Found { same, gone, changed, nowhere, busy, error };

// What opening the file at the name says of it: a link (O_NOFOLLOW),
// nothing there, or a socket put there since the start.
bool names_another_file(int err) { return err == ELOOP || err == ENOENT || err == ENXIO; }

// Opens `path` read-only, without blocking (a FIFO put there cannot hang
// the save), and locks it. Once locked it must still be the file at
// `path`: another save may have renamed a new file over it meanwhile, and
// then that one is opened and locked in its turn, until the wait's end.
Found open_locked(const char *path, int flags, int &err) {
  for (int tries = 0; tries < 2 || us_left() > 0; ++tries) {
    held.fd = file_ops.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags, 0);
    if (held.fd < 0) {
      err = errno;
      return names_another_file(errno) ? Found::changed : Found::error;
    }
    switch (lock_held(err)) {
      case Lock::busy: close_held(); return Found::busy;
      case Lock::error: close_held(); return Found::error;
      case Lock::taken:
      case Lock::none:
      case Lock::for_writing: break;
    }
    struct stat there {};
    if (file_ops.fstat(held.fd, &held.st) != 0) {
      err = errno;
      close_held();
      return Found::error;
    }
    if (file_ops.stat(path, &there) == 0 && same_file(there, held.st)) return Found::same;
    close_held();
  }
  return Found::busy;  // others' saves put a new file there at every try until the bound
}

// ---------------------------------------------------------------- the check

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

// FUSE file systems such as fusefat hand wrong bytes to two processes
// that read one file at the same moment, so there the directory is locked
// before the file is opened at all. Elsewhere only those who can open the
// file take part in its lock: a user who cannot read it cannot delay it.
constexpr long fuse_magic = 0x65735546;

bool directory_needs_lock(const char *dir) {
  struct statfs st {};
  return file_ops.statfs(dir, &st) == 0 && static_cast<long>(st.f_type) == fuse_magic;
}

// Locks the directory that holds `path` where it needs it and can be
// opened; only a lock held past the wait makes this fail (Found::busy).
Found lock_directory(const char *path) {
  if (dir_lock_fd >= 0) return Found::same;
  char dir[PATH_MAX];
  directory_of(path, dir);
  if (!directory_needs_lock(dir)) return Found::same;
  const int fd = file_ops.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Found::same;  // unreadable: the file's own lock must do
  int err = 0;
  if (wait_for_lock(fd, err) == Lock::busy) {
    file_ops.close(fd);
    holder_seen.of_directory = true;  // a save of another file in it may hold it
    return Found::busy;
  }
  dir_lock_fd = fd;
  return Found::same;
}

void unlock_directory() {
  if (dir_lock_fd >= 0) file_ops.close(dir_lock_fd);
  dir_lock_fd = -1;
}

// Whether the held file is a regular file that holds exactly the start's
// bytes.
Found same_bytes(int &err) {
  if (!S_ISREG(held.st.st_mode)) return Found::changed;
  static unsigned char now[image_max + 1];
  std::size_t got = 0;
  ssize_t r = 1;
  while (got < sizeof now &&
         (r = file_ops.pread(held.fd, now + got, sizeof now - got, static_cast<off_t>(got))) > 0)
    got += static_cast<std::size_t>(r);
  if (r < 0) {
    err = errno;
    return Found::error;
  }
  return got == start.n && std::memcmp(now, start.bytes, got) == 0 ? Found::same
                                                                   : Found::changed;
}

// A file that is gone may be made anew only where nothing stands at its
// place and its directory is the one it was in: an unplugged stick leaves
// an empty mount point on another device behind, and then there is
// nowhere to make it.
Found gone_or_changed() {
  struct stat st {};
  if (file_ops.lstat(start.real, &st) == 0 || errno != ENOENT) return Found::changed;
  char dir[PATH_MAX], dir_real[PATH_MAX];
  directory_of(start.real, dir);
  if (!file_ops.realpath(dir, dir_real)) return errno == ENOENT ? Found::nowhere : Found::changed;
  if (std::strcmp(dir, dir_real) != 0) return Found::changed;
  if (file_ops.stat(dir, &st) != 0 || st.st_dev != start.dir_dev) return Found::nowhere;
  return Found::gone;
}

// The file the lock_image call holds, if it is still the one at `real`;
// else the one there now, locked in its turn within the same bound: a
// program that puts a copy at the name (an editor, another tool's save)
// changed nothing where the bytes are still the ones read.
Found check_held(const char *real, int &err) {
  struct stat there {};
  if (file_ops.fstat(held.fd, &held.st) != 0) {
    err = errno;
    return Found::error;
  }
  if (file_ops.stat(real, &there) == 0 && same_file(there, held.st)) return Found::same;
  close_held();
  return open_locked(real, O_NOFOLLOW, err);
}

// Is `path` still the file that was read: the same real path, a link only
// where it was one, a regular file with the same bytes? Time stamps and
// inode numbers do not count: FAT and FUSE give new ones on each mount.
// On Found::same the file is held, locked, until the save ends.
Found find_start_file(const char *path, int &err) {
  struct stat st {};
  if (file_ops.lstat(path, &st) != 0) {
    if (errno != ENOENT) {
      err = errno;
      return Found::error;
    }
    return start.was_link ? Found::changed : gone_or_changed();
  }
  if (S_ISLNK(st.st_mode) && !start.was_link) return Found::changed;
  char real[PATH_MAX];
  if (!file_ops.realpath(path, real)) {
    if (errno == ENOENT) return gone_or_changed();  // a link whose target is gone
    err = errno;
    return Found::error;
  }
  if (std::strcmp(real, start.real) != 0) return Found::changed;
  if (held.fd < 0 && lock_directory(real) == Found::busy) return Found::busy;
  const Found f = held.fd >= 0 ? check_held(real, err) : open_locked(real, O_NOFOLLOW, err);
  return f == Found::same ? same_bytes(err) : f;
}

// ---------------------------------------------------------------- by rename

// Copies the held file's extended attributes (ACLs among them) to the new
// file. One that cannot be set there gives ENOTSUP, which sends the save
// in place.
int copy_attributes(int to) {
  static char names[4096], value[4096];
  ssize_t n = file_ops.flistxattr(held.fd, names, sizeof names);
  if (n < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno == ERANGE ? ENOTSUP : errno;
  for (ssize_t k = 0; k < n; k += static_cast<ssize_t>(std::strlen(names + k)) + 1) {
    ssize_t v = file_ops.fgetxattr(held.fd, names + k, value, sizeof value);
    if (v < 0) return errno == ERANGE ? ENOTSUP : errno;
    if (file_ops.fsetxattr(to, names + k, value, static_cast<std::size_t>(v), 0) != 0)
      return ENOTSUP;
  }
  return 0;
}

// A new file in a directory with a default ACL inherits its entries; they
// go before a byte is written, so the file never grants what the old one
// did not. The old file's own ACL, if any, comes with its attributes.
int drop_inherited_acl(int fd) {
  if (file_ops.fremovexattr(fd, "system.posix_acl_access") == 0) return 0;
  return errno == ENODATA || errno == EOPNOTSUPP || errno == ENOTSUP ? 0 : errno;
}

// Owner and mode as the held file has them now, just before the new file
// takes its place: a chmod or chown made while the form ran is kept.
int make_it_theirs(int fd) {
  struct stat old {}, st {};
  if (file_ops.fstat(held.fd, &old) != 0 || file_ops.fstat(fd, &st) != 0) return errno;
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
      file_ops.fchown(fd, old.st_uid, old.st_gid) != 0)
    return errno;
  if (file_ops.fchmod(fd, old.st_mode & 07777) != 0) return errno;
  return copy_attributes(fd);
}

// Writes the new bytes to the temporary file `temp` (open at fd), makes it
// the user's, flushes it and renames it over `target`; then flushes the
// directory, open at dir_fd, that confirms the rename.
SaveOutcome replace_by_rename(const char *target, int dir_fd, int fd, const char *temp,
                              const unsigned char *data, std::size_t n) {
  std::size_t done = 0;
  int err = drop_inherited_acl(fd);
  if (!err) err = write_all(fd, data, n, done);
  if (!err) err = make_it_theirs(fd);
  if (!err && file_ops.fsync(fd) != 0) err = errno;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (!err && file_ops.rename(temp, target) != 0) err = errno;
  if (err) {
    SaveOutcome o = outcome(SaveResult::unchanged, err);
    if (file_ops.unlink(temp) != 0) std::snprintf(o.stray, sizeof o.stray, "%s", temp);
    return o;
  }
  err = file_ops.fsync(dir_fd) != 0 ? errno : 0;
  return outcome(err ? SaveResult::unconfirmed : SaveResult::saved, err);
}

// Whether the mount that holds the file itself may be written: a read-only
// directory around a file bind-mounted read-write refuses the temporary
// file (EROFS), while the file can still be saved in place.
bool own_mount_writable() {
  struct statvfs st {};
  return file_ops.fstatvfs(held.fd, &st) == 0 && !(st.f_flag & ST_RDONLY);
}

SaveOutcome overwrite_in_place(const char *target, const unsigned char *data, std::size_t n);

// By rename, where that can be done and confirmed; in place where the new
// file cannot be made for a reason that is not the disk failing.
SaveOutcome save_by_rename(const char *target, int dir_fd, const unsigned char *data,
                           std::size_t n) {
  char dir[PATH_MAX], temp[PATH_MAX + 16];
  directory_of(target, dir);
  std::snprintf(temp, sizeof temp, "%s/VZXXXXXX.TMP", dir);  // 8.3, valid on every FAT
  const int fd = file_ops.mkstemps(temp, 4);
  if (fd < 0) {
    const int err = errno;
    if (in_place_instead(err) || (err == EROFS && own_mount_writable()))
      return overwrite_in_place(target, data, n);
    return outcome(SaveResult::unchanged, err);
  }
  const SaveOutcome o = replace_by_rename(target, dir_fd, fd, temp, data, n);
  if (o.result != SaveResult::unchanged || !in_place_instead(o.err) || o.stray[0]) return o;
  return overwrite_in_place(target, data, n);
}

// ---------------------------------------------------------------- in place

constexpr int not_the_held_file = -2;

// The held file itself, opened for writing: through /proc it is the same
// inode whatever stands at its name now, and never a FIFO. Without /proc,
// by name, without blocking or following a link, and only if it is the
// held file. -1 with errno, or not_the_held_file.
int open_held_for_writing(const char *target) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", held.fd);
  int fd = file_ops.open(proc, O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
    fd = file_ops.open(target, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Both looked at now: on overlayfs the open may have copied the file up
  // to the upper layer, and both descriptors then show the copy.
  struct stat st {}, now {};
  const bool looked = file_ops.fstat(fd, &st) == 0 && file_ops.fstat(held.fd, &now) == 0;
  if (looked && same_file(st, now)) return fd;
  const int err = errno;
  file_ops.close(fd);
  errno = err;
  return looked ? not_the_held_file : -1;
}

// Writes the first `done` start bytes back through fd and flushes them.
bool put_back(int fd, std::size_t done) {
  std::size_t back = 0;
  return write_all(fd, start.bytes, done, back) == 0 && file_ops.fsync(fd) == 0;
}

// Not truncated first: the file keeps its length, n being the start's.
// Once an fsync of the file has failed, the kernel may have dropped its
// pages, so the old bytes are never claimed to be in place after that.
SaveOutcome overwrite_in_place(const char *target, const unsigned char *data, std::size_t n) {
  int fd = open_held_for_writing(target);
  if (fd == not_the_held_file) return outcome(SaveResult::changed, 0);
  if (fd < 0) return outcome(SaveResult::unchanged, errno);
  std::size_t done = 0;
  int err = write_all(fd, data, n, done);
  bool sync_failed = false;
  if (!err && file_ops.fsync(fd) != 0) {
    err = errno;
    sync_failed = true;
  }
  bool back = err && !sync_failed && put_back(fd, done);
  if (file_ops.close(fd) != 0 && !err) {
    err = errno;
    const int again = open_held_for_writing(target);
    back = again >= 0 && put_back(again, done);
    if (again >= 0 && file_ops.close(again) != 0) back = false;
  }
  if (!err) return outcome(SaveResult::saved, 0);
  return outcome(back ? SaveResult::unchanged : SaveResult::unknown, err);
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

// On overlayfs a file of the lower layer is copied up when it is opened
// for writing, which parts it from its other links.
constexpr long overlay_magic = 0x794C7630;

bool on_overlay() {
  struct statfs st {};
  return file_ops.fstatfs(held.fd, &st) == 0 && static_cast<long>(st.f_type) == overlay_magic;
}

// On overlayfs a file of the lower layer is copied up alone as it is
// opened for writing, and its links part; one whose links are still there
// once it is open for writing is in the upper layer, where in place keeps
// them.
bool links_kept_open_for_writing() {
  const int fd = open_held_for_writing(start.real);
  if (fd < 0) return false;
  struct stat st {};
  const bool kept = file_ops.fstat(fd, &st) == 0 && st.st_nlink > 1;
  file_ops.close(fd);
  return kept;
}

// By rename where the file has one link, or several on overlayfs where the
// open for writing parts them anyway; in place elsewhere, and where the
// directory cannot be opened to confirm a rename in it: an owner's 0311
// directory lets the rename be done but never confirmed.
SaveOutcome save_held(const unsigned char *data, std::size_t n) {
  if (held.st.st_nlink != 1 && (!on_overlay() || links_kept_open_for_writing()))
    return overwrite_in_place(start.real, data, n);
  char dir[PATH_MAX];
  directory_of(start.real, dir);
  const int dir_fd = file_ops.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd < 0) return overwrite_in_place(start.real, data, n);
  SaveOutcome o = save_by_rename(start.real, dir_fd, data, n);
  if (file_ops.close(dir_fd) != 0 && o.result == SaveResult::saved) {
    o.result = SaveResult::unconfirmed;
    o.err = errno;
  }
  return o;
}

SaveOutcome write_checked(const char *path, const unsigned char *data, std::size_t n) {
  int err = 0;
  switch (find_start_file(path, err)) {
    case Found::changed: return outcome(SaveResult::changed, 0);
    case Found::busy: {
      SaveOutcome o = outcome(SaveResult::in_use, 0);
      o.holder = holder_seen;
      return o;
    }
    case Found::nowhere: return outcome(SaveResult::nowhere, 0);
    case Found::error: return outcome(SaveResult::unchanged, err);
    case Found::gone: return create_anew(data, n);
    case Found::same: break;
  }
  return save_held(data, n);
}

}  // namespace

int record_start(const char *path, const struct stat &file, const unsigned char *bytes,
                 std::size_t n) {
  start.mode = file.st_mode;
  start.uid = file.st_uid;
  start.gid = file.st_gid;
  struct stat st {}, there {};
  // A link counts only where it leads to the file read: one put at the
  // name since the lock was taken is a change, not the way to the file.
  start.was_link = file_ops.lstat(path, &st) == 0 && S_ISLNK(st.st_mode) &&
                   file_ops.stat(path, &there) == 0 && same_file(there, file);
  if (!file_ops.realpath(path, start.real)) return errno;
  char dir[PATH_MAX];
  directory_of(start.real, dir);
  if (file_ops.stat(dir, &st) != 0) return errno;
  start.dir_dev = st.st_dev;
  std::memcpy(start.bytes, bytes, n);
  start.n = n;
  return 0;
}

std::span<const unsigned char> start_bytes() { return {start.bytes, start.n}; }

ImageLock lock_image(const char *path) {
  hold_signals();
  start_the_wait();
  int err = 0;
  // The name is followed here: a link to the image is locked at its target.
  char real[PATH_MAX];
  if (lock_directory(file_ops.realpath(path, real) ? real : path) == Found::busy ||
      open_locked(path, 0, err) == Found::busy)
    return {true, holder_seen};
  held.for_caller = held.fd >= 0;
  return {false, {}};
}

int locked_image_fd() { return held.for_caller ? held.fd : -1; }

void release_image_lock() {
  close_held();
  unlock_directory();
  let_signals_go();
}

SaveOutcome replace_image(const char *path, const unsigned char *data, std::size_t n) {
  const bool own_lock = held.fd < 0;
  hold_signals();
  if (own_lock) start_the_wait();
  const SaveOutcome o = write_checked(path, data, n);
  if (own_lock) release_image_lock();
  return o;
}
