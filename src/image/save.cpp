// The save. Every save first locks the file it checks, so that two
// instances never both write one file from the same start. When the file
// has one link, the new contents go to a new file beside it, which is made
// the user's, flushed and renamed over it, so the old contents stay whole
// until the rename. Where that cannot be done without a side effect, the
// very file that was checked is overwritten in place, and any failure from
// the first write on puts the old bytes back.
//
// Whoever may write the file's directory may swap it, or a directory on
// its path, for a link at any moment. So a save opens the directory that
// held the file once, by its real path with no link followed, checks that
// it is that directory still, and from then on names the file, the
// temporary file and the rename only through that descriptor.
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

#include "base/ending_signals.hpp"
#include "base/deadline.hpp"
#include "image/file_ops.hpp"
#include "image/file_systems.hpp"
#include "image/image_read.hpp"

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

// The file's directory while a save runs: `fd` reaches it (O_PATH), `lock_fd`
// holds its lock on FUSE (see lock_directory).
struct HeldDir {
  int fd = -1;
  int lock_fd = -1;
  bool for_caller = false;  // opened by lock_image: kept after the save
  bool on_start_device = true;  // else nothing is made anew in it
};
HeldDir dir;

sigset_t mask_before;
bool signals_held = false;

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void close_fd(int &fd) {
  if (fd >= 0) file_ops.close(fd);
  fd = -1;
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
  wait_ends = deadline_after(monotonic_now(), save_wait_ms);
}

// What is left of the wait, in microseconds; 0 once it is over.
long long us_left() {
  const TimeLeft t = time_left(wait_ends, monotonic_now());
  return t.over ? 0 : static_cast<long long>(t.left.tv_sec) * 1000000 + t.left.tv_nsec / 1000;
}

// `for_writing`: the file system grants an exclusive flock only to a
// descriptor open for writing (NFS emulates flock by byte-range locks).
enum class Lock { taken, none, busy, for_writing, error };

// Waits for an exclusive lock on fd until the wait's end. An ending signal
// that arrives meanwhile ends the program at once: nothing has been
// written yet.
Lock wait_for_lock(int fd, int &err) {
  long pause_us = 500;  // doubled up to 20 ms: a save takes a few ms
  const sigset_t ending = ending_signal_set();
  for (;;) {
    if (file_ops.flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    if (errno == EINTR) continue;
    if (means_no_locks(errno)) return Lock::none;
    if (lock_needs_writer(errno)) return Lock::for_writing;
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
  close_fd(held.lock_fd);
  close_fd(held.fd);  // closing also ends the lock
  held = Held{};
}

// Locks the held file. Where only a descriptor open for writing can have
// an exclusive lock, one is opened (the same inode, through /proc) where
// the user may write the file; where not, the save goes on without a lock.
Lock lock_held(int &err) {
  const Lock first = wait_for_lock(held.fd, err);
  if (first != Lock::for_writing) return first;
  held.lock_fd = reopen_inode(held.fd, O_WRONLY | O_NONBLOCK);
  if (held.lock_fd < 0) return Lock::none;
  const Lock second = wait_for_lock(held.lock_fd, err);
  return second == Lock::for_writing ? Lock::none : second;
}

enum class Found { same, gone, changed, nowhere, busy, error };

// ------------------------------------------------------------ the directory

// Splits the real path `real` into the start's directory and name.
bool place_of(const char *real) {
  if (std::snprintf(start.real, sizeof start.real, "%s", real) >= static_cast<int>(sizeof start.real))
    return false;
  const char *slash = std::strrchr(start.real, '/');
  if (!slash || !slash[1]) return false;
  const int dir_len = slash == start.real ? 1 : static_cast<int>(slash - start.real);
  std::snprintf(start.dir, sizeof start.dir, "%.*s", dir_len, start.real);
  return std::snprintf(start.name, sizeof start.name, "%s", slash + 1) <
         static_cast<int>(sizeof start.name);
}

// Each part of the path is looked at as the walk opens it: at the start to
// record it, at a save to compare it with the record.
enum class Walk { record, compare };

struct Opened {
  Found found;      // same: `fd` reaches the directory
  int fd;
  int err;
  bool remounted;   // compare: a file system was mounted anew on the way
};

// What a failed step of the walk says: a part gone (a stick pulled and its
// mount point gone too), or a link or a file where a directory was.
Found walk_failure(int err) {
  if (err == ENOENT) return Found::nowhere;
  return err == ENOTDIR || err == ELOOP ? Found::changed : Found::error;
}

// Records part `k` of the path (its device, and its inode where the file
// system keeps them), or compares it with the record. A part on another
// device than at the start is a file system mounted anew at that place (a
// stick plugged in again, or pulled, leaving its mount point): below it
// the numbers are new, so only the file's bytes can tell. Anywhere else a
// part must be the very directory the start found: whoever may write a
// directory on the path can rename another one into its place, and that is
// a change.
Found look_at_part(int fd, std::size_t k, Walk walk, bool &remounted, int &err) {
  struct stat st {};
  if (file_ops.fstat(fd, &st) != 0) {
    err = errno;
    return Found::error;
  }
  if (walk == Walk::record) {
    if (k >= std::size(start.parts)) {
      err = ENAMETOOLONG;
      return Found::error;
    }
    start.parts[k] = {st.st_dev, quirks_of(fd).new_dir_inodes ? 0 : st.st_ino};
    start.part_count = k + 1;
    return Found::same;
  }
  if (remounted) return Found::same;
  if (k >= start.part_count) return Found::changed;
  const PathPart &was = start.parts[k];
  if (st.st_dev != was.dev) {
    remounted = true;
    return Found::same;
  }
  return was.ino != 0 && st.st_ino != was.ino ? Found::changed : Found::same;
}

// Opens the absolute directory `path` one part at a time from the root,
// following none of them (a link met on the way is a change, never the
// way), and records or compares each part.
Opened open_without_links(const char *path, Walk walk) {
  Opened o{Found::same, file_ops.openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0), 0,
           false};
  if (o.fd < 0) return {Found::error, -1, errno, false};
  for (std::size_t k = 0;; ++k) {
    o.found = look_at_part(o.fd, k, walk, o.remounted, o.err);
    while (*path == '/') ++path;
    const std::size_t n = std::strcspn(path, "/");
    if (o.found != Found::same || n == 0) break;
    char part[NAME_MAX + 1];
    std::snprintf(part, sizeof part, "%.*s", static_cast<int>(n), path);
    path += n;
    const int next = file_ops.openat(o.fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    const int err = errno;
    file_ops.close(o.fd);
    o.fd = next;
    if (next < 0) return {walk_failure(err), -1, err, o.remounted};
  }
  if (o.found != Found::same) {
    file_ops.close(o.fd);
    o.fd = -1;
  }
  return o;
}

// Opens the directory the start found the file in, for this save: by its
// real path, without a link, every part of it the one the start found. On
// a file system mounted anew at its place it is the same place only where
// the file is still at its name (a stick plugged in again: its bytes
// decide); with nothing there, the stick has been pulled and its mount
// point is left: nowhere to save.
Found open_start_directory(int &err) {
  if (dir.fd >= 0) return Found::same;
  const Opened o = open_without_links(start.dir, Walk::compare);
  if (o.found != Found::same) {
    err = o.err;
    return o.found;
  }
  struct stat there {};
  if (o.remounted && file_ops.fstatat(o.fd, start.name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
    file_ops.close(o.fd);
    return Found::nowhere;
  }
  dir.fd = o.fd;
  dir.on_start_device = !o.remounted;
  return Found::same;
}

// Opens the real directory `real` lies in as the start's, recording each
// part of its path: the place the file was read from.
int open_place(const char *real) {
  if (!place_of(real)) return ENAMETOOLONG;
  const Opened o = open_without_links(start.dir, Walk::record);
  if (o.found != Found::same) return o.found == Found::changed ? ESTALE : o.err;
  dir.fd = o.fd;
  return 0;
}

void close_directory() {
  close_fd(dir.lock_fd);
  close_fd(dir.fd);
  dir = HeldDir{};
}

// The held directory opened for reading, as its flush and its lock need
// it (the walk's O_PATH descriptor can do neither); -1 with errno.
int open_directory_for_reading() {
  return file_ops.openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// Flushes the held directory, which confirms a rename or a new file in it.
int fsync_directory() {
  const int fd = open_directory_for_reading();
  if (fd < 0) return errno;
  int err = file_ops.fsync(fd) != 0 ? errno : 0;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  return err;
}

// Where two readers at once may get wrong bytes, the directory is locked
// before the file is opened at all. Elsewhere only those who can open the
// file take part in its lock: a user who cannot read it cannot delay it.
bool directory_needs_lock() { return quirks_of(dir.fd).lock_directory; }

// Locks the held directory where it needs it and can be opened; only a
// lock held past the wait makes this fail (Found::busy).
Found lock_directory() {
  if (dir.lock_fd >= 0 || !directory_needs_lock()) return Found::same;
  const int fd = open_directory_for_reading();
  if (fd < 0) return Found::same;  // unreadable: the file's own lock must do
  int err = 0;
  if (wait_for_lock(fd, err) == Lock::busy) {
    file_ops.close(fd);
    holder_seen.of_directory = true;  // a save of another file in it may hold it
    return Found::busy;
  }
  dir.lock_fd = fd;
  return Found::same;
}

// ---------------------------------------------------------------- the check

// Whether the name in the held directory is the file `st` describes.
bool at_the_name(const struct stat &st) {
  struct stat there {};
  return file_ops.fstatat(dir.fd, start.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(there, st);
}

// What opening the file at its name says of it: nothing there (deleted
// while the form ran), a link (O_NOFOLLOW) or a socket put there since.
Found open_failure(int err) {
  if (err == ENOENT) return Found::gone;
  return err == ELOOP || err == ENXIO ? Found::changed : Found::error;
}

// Opens the file at its name in the held directory, read-only, without
// blocking (a FIFO put there cannot hang the save) or becoming the
// terminal of a device put there, and locks it. Once locked it must still
// be the file at the name: another save may have renamed a new file over
// it meanwhile, and then that one is opened and locked in its turn, until
// the wait's end.
Found open_locked(int &err) {
  for (int tries = 0; tries < 2 || us_left() > 0; ++tries) {
    const DataFile f = open_as_data(dir.fd, start.name, O_NOFOLLOW);
    if (f.fd < 0) {
      err = errno;
      return open_failure(errno);
    }
    if (!f.regular) {  // a FIFO, a device, a socket or a directory put there
      file_ops.close(f.fd);
      err = f.look_err;
      return f.look_err ? Found::error : Found::changed;
    }
    held.fd = f.fd;
    switch (lock_held(err)) {
      case Lock::busy: close_held(); return Found::busy;
      case Lock::error: close_held(); return Found::error;
      case Lock::taken:
      case Lock::none:
      case Lock::for_writing: break;
    }
    if (file_ops.fstat(held.fd, &held.st) != 0) {
      err = errno;
      close_held();
      return Found::error;
    }
    if (at_the_name(held.st)) return Found::same;
    close_held();
  }
  return Found::busy;  // others' saves put a new file there at every try until the bound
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

// Whether the held file is a regular file that holds exactly the start's
// bytes.
Found same_bytes(int &err) {
  if (!S_ISREG(held.st.st_mode)) return Found::changed;
  static unsigned char now[image_max];
  const ReadBytes got = read_from_start(held.fd, now, sizeof now);
  if (got.err) {
    err = got.err;
    return Found::error;
  }
  const bool same = !got.more && got.n == start.n && std::memcmp(now, start.bytes, got.n) == 0;
  return same ? Found::same : Found::changed;
}

// The file the lock_image call holds, if it is still the one at its name;
// else, where it has no link left (a program put a copy at the name: an
// editor, another tool's save), the one there now, locked in its turn
// within the same bound. A held file that still has a link elsewhere but
// is not at its name any more has moved: a change.
Found check_held(int &err) {
  if (file_ops.fstat(held.fd, &held.st) != 0) {
    err = errno;
    return Found::error;
  }
  if (at_the_name(held.st)) return Found::same;
  // Its links counted after the look at the name: a program that renamed a
  // copy over it a moment ago has left it none.
  struct stat now {};
  if (file_ops.fstat(held.fd, &now) == 0 && now.st_nlink > 0) return Found::changed;
  close_held();
  return open_locked(err);
}

// The name the user gave still leads where it led at the start: a link
// only where it was one, and to the same real path. Only looked at: where
// the save writes is the directory opened by open_start_directory.
Found name_leads_there(const char *path, int &err) {
  struct stat st {};
  if (file_ops.fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    if (errno != ENOENT) return Found::error;
    return start.was_link ? Found::changed : Found::same;  // deleted: the directory tells
  }
  if (S_ISLNK(st.st_mode) != start.was_link) return Found::changed;
  if (!start.was_link) return Found::same;
  char real[PATH_MAX];
  if (file_ops.realpath(path, real)) return std::strcmp(real, start.real) ? Found::changed : Found::same;
  err = errno;
  return errno == ENOENT ? Found::same : Found::error;  // ENOENT: a link whose target is gone
}

// Is the file still the one that was read: in the directory it was read
// from, reached without a link, named as it was, a regular file with the
// same bytes? Time stamps and file inode numbers do not count: FAT and
// FUSE give new ones on each mount. On Found::same the file is held,
// locked, until the save ends; on Found::gone nothing is at its name.
Found find_start_file(const char *path, int &err) {
  Found f = open_start_directory(err);
  if (f != Found::same) return f;
  f = name_leads_there(path, err);
  if (f != Found::same) return f;
  if (held.fd < 0 && lock_directory() == Found::busy) return Found::busy;
  f = held.fd >= 0 ? check_held(err) : open_locked(err);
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

// Writes the new bytes to the temporary file `temp` (open at fd) in the
// held directory, makes it the user's, flushes it and renames it over the
// file's name there; then flushes the directory, open for reading at
// dir_rd, which confirms the rename.
SaveOutcome replace_by_rename(int dir_rd, int fd, const char *temp, const unsigned char *data,
                              std::size_t n) {
  std::size_t done = 0;
  int err = drop_inherited_acl(fd);
  if (!err) err = write_all(fd, data, n, done);
  if (!err) err = make_it_theirs(fd);
  if (!err && file_ops.fsync(fd) != 0) err = errno;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (!err && file_ops.renameat(dir.fd, temp, dir.fd, start.name) != 0) err = errno;
  if (err) {
    SaveOutcome o = save_outcome(SaveResult::unchanged, err);
    if (file_ops.unlinkat(dir.fd, temp, 0) != 0)
      std::snprintf(o.stray, sizeof o.stray, "%s/%s", std::strcmp(start.dir, "/") ? start.dir : "",
                    temp);
    return o;
  }
  err = file_ops.fsync(dir_rd) != 0 ? errno : 0;
  return save_outcome(err ? SaveResult::unconfirmed : SaveResult::saved, err);
}

// Whether the mount that holds the file itself may be written: a read-only
// directory around a file bind-mounted read-write refuses the temporary
// file (EROFS), while the file can still be saved in place.
bool own_mount_writable() {
  struct statvfs st {};
  return file_ops.fstatvfs(held.fd, &st) == 0 && !(st.f_flag & ST_RDONLY);
}

SaveOutcome overwrite_in_place(const unsigned char *data, std::size_t n);

// By rename, where that can be done and confirmed; in place where the new
// file cannot be made for a reason that is not the disk failing.
SaveOutcome save_by_rename(int dir_rd, const unsigned char *data, std::size_t n) {
  char temp[] = "VZXXXXXX.TMP";  // 8.3, valid on every FAT
  const int fd = file_ops.mkstempsat(dir.fd, temp, 4);
  if (fd < 0) {
    const int err = errno;
    if (sends_save_in_place(err) || (err == EROFS && own_mount_writable()))
      return overwrite_in_place(data, n);
    return save_outcome(SaveResult::unchanged, err);
  }
  const SaveOutcome o = replace_by_rename(dir_rd, fd, temp, data, n);
  if (o.result != SaveResult::unchanged || !sends_save_in_place(o.err) || o.stray[0]) return o;
  return overwrite_in_place(data, n);
}

// ---------------------------------------------------------------- in place

constexpr int not_the_held_file = -2;

// The held file itself, opened for writing: through /proc it is the same
// inode whatever stands at its name now, and never a FIFO. Without /proc,
// at its name in the held directory, without blocking or following a
// link, and only if it is the held file. -1 with errno, or
// not_the_held_file.
int open_held_for_writing() {
  int fd = reopen_inode(held.fd, O_WRONLY);
  if (fd < 0 && no_proc(errno))
    fd = file_ops.openat(dir.fd, start.name,
                         O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0);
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
SaveOutcome overwrite_in_place(const unsigned char *data, std::size_t n) {
  int fd = open_held_for_writing();
  if (fd == not_the_held_file) return save_outcome(SaveResult::changed, 0);
  if (fd < 0) return save_outcome(SaveResult::unchanged, errno);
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
    const int again = open_held_for_writing();
    back = again >= 0 && put_back(again, done);
    if (again >= 0 && file_ops.close(again) != 0) back = false;
  }
  if (!err) return save_outcome(SaveResult::saved, 0);
  return save_outcome(back ? SaveResult::unchanged : SaveResult::unknown, err);
}

// ---------------------------------------------------------------- anew

// The file was deleted while the form ran: made again exclusively at its
// name in the held directory, with the start's mode and, where it can be
// given, owner.
SaveOutcome create_anew(const unsigned char *data, std::size_t n) {
  int fd = file_ops.openat(dir.fd, start.name,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                           start.mode & 07777);
  if (fd < 0) return save_outcome(SaveResult::unchanged, errno);
  std::size_t done = 0;
  int err = write_all(fd, data, n, done);
  if (!err && file_ops.fchown(fd, start.uid, start.gid) != 0 && errno != EPERM) err = errno;
  if (!err && file_ops.fchmod(fd, start.mode & 07777) != 0 && !sends_save_in_place(errno))
    err = errno;
  if (!err && file_ops.fsync(fd) != 0) err = errno;
  if (file_ops.close(fd) != 0 && !err) err = errno;
  if (err) {
    SaveOutcome o = save_outcome(SaveResult::unchanged, err);
    if (file_ops.unlinkat(dir.fd, start.name, 0) != 0) {
      o.result = SaveResult::unknown;
      std::snprintf(o.stray, sizeof o.stray, "%s", start.real);
    }
    return o;
  }
  err = fsync_directory();
  return save_outcome(err ? SaveResult::unconfirmed : SaveResult::saved, err);
}

bool opening_may_part_links() { return quirks_of(held.fd).copy_up_parts_links; }

// On overlayfs a file of the lower layer is copied up alone as it is
// opened for writing, and its links part; one whose links are still there
// once it is open for writing is in the upper layer, where in place keeps
// them.
bool links_kept_open_for_writing() {
  const int fd = open_held_for_writing();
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
  if (held.st.st_nlink != 1 && (!opening_may_part_links() || links_kept_open_for_writing()))
    return overwrite_in_place(data, n);
  const int dir_rd = open_directory_for_reading();
  if (dir_rd < 0) return overwrite_in_place(data, n);
  SaveOutcome o = save_by_rename(dir_rd, data, n);
  if (file_ops.close(dir_rd) != 0 && o.result == SaveResult::saved) {
    o.result = SaveResult::unconfirmed;
    o.err = errno;
  }
  return o;
}

SaveOutcome write_checked(const char *path, const unsigned char *data, std::size_t n) {
  int err = 0;
  switch (find_start_file(path, err)) {
    case Found::changed: return save_outcome(SaveResult::changed, 0);
    case Found::busy: {
      SaveOutcome o = save_outcome(SaveResult::in_use, 0);
      o.holder = holder_seen;
      return o;
    }
    case Found::nowhere: return save_outcome(SaveResult::nowhere, 0);
    case Found::error: return save_outcome(SaveResult::unchanged, err);
    case Found::gone:
      if (!dir.on_start_device) return save_outcome(SaveResult::nowhere, 0);
      return create_anew(data, n);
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
  start.was_link = file_ops.fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(st.st_mode) && file_ops.fstatat(AT_FDCWD, path, &there, 0) == 0 &&
                   same_file(there, file);
  if (dir.fd < 0) {  // the form: its place is looked up now and let go again
    char real[PATH_MAX];
    if (!file_ops.realpath(path, real)) return errno;
    if (const int err = open_place(real)) return err;
  }
  // The file read under the lock was opened at the name; the save checks
  // it is still there. One read by its path must stand at its real name.
  const bool there_now = held.for_caller || at_the_name(file);
  if (!dir.for_caller) close_directory();
  if (!there_now) return ESTALE;  // the file read is not at its real path's name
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
  if (!file_ops.realpath(path, real) || open_place(real) != 0) return {false, {}};
  dir.for_caller = true;
  if (lock_directory() == Found::busy || open_locked(err) == Found::busy)
    return {true, holder_seen};
  held.for_caller = held.fd >= 0;
  return {false, {}};
}

int locked_image_fd() { return held.for_caller ? held.fd : -1; }

void release_image_lock() {
  close_held();
  close_directory();
  let_signals_go();
}

SaveOutcome replace_image(const char *path, const unsigned char *data, std::size_t n) {
  const bool own_lock = !dir.for_caller;
  hold_signals();
  if (own_lock) start_the_wait();
  const SaveOutcome o = write_checked(path, data, n);
  if (own_lock) release_image_lock();
  return o;
}
