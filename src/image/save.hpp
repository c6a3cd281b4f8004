// Writing the image back: only over the file that was read, one save at a
// time, and with an outcome that says truthfully where the file stands
// after a failure.
#pragma once

#include <climits>
#include <cstddef>
#include <span>

#include <sys/stat.h>
#include <sys/types.h>

#include "image/lock_holder.hpp"
#include "image/settings.hpp"

// One directory on the file's path as the start found it: its device and
// inode (0 where its file system does not keep directories' numbers).
struct PathPart {
  dev_t dev;
  ino_t ino;
};

// What the start knew of the file: where its path led, what it was, and
// its bytes, so that a save can tell whether it is still that file. The
// save reaches it only through the directory `dir`, opened anew by that
// path with no link followed, each part of which must still be the one
// the start found.
struct StartFile {
  char real[PATH_MAX];     // the path with every link resolved
  char dir[PATH_MAX];      // its directory, and the name in it
  char name[NAME_MAX + 1];
  bool was_link;           // the path itself was a symbolic link
  mode_t mode;             // mode and owner, for a file that must be made anew
  uid_t uid;
  gid_t gid;
  PathPart parts[PATH_MAX / 2];  // each directory from / to the file's, as found
  std::size_t part_count;
  unsigned char bytes[image_max];
  std::size_t n;
};

// Records the file just read at `path` from its status and its bytes; the
// file must stand at its real path's name, in a directory reached without
// a link. Returns 0 or the errno of the failure (ESTALE: another file
// stood there by then).
int record_start(const char *path, const struct stat &file, const unsigned char *bytes,
                 std::size_t n);

enum class SaveResult {
  saved,        // the new bytes are on the disk
  unchanged,    // the file holds the old bytes (or, deleted, is still absent)
  unconfirmed,  // the new bytes are in place, not confirmed on the disk
  unknown,      // the file may hold old bytes, new bytes, or a mix
  changed,      // the file is not the one that was read: nothing written
  in_use,       // another process held the lock past the wait: nothing written
  nowhere,      // the file is gone and so is the device it was on: nothing made
};

struct SaveOutcome {
  SaveResult result;
  int err;                    // the system's reason, where there is one
  char stray[PATH_MAX + 16];  // a temporary file that could not be removed
  LockHolder holder;          // in_use: who held the lock, where the system shows it
};

// An outcome with no stray file and no holder named.
inline SaveOutcome save_outcome(SaveResult r, int err) {
  SaveOutcome o{};
  o.result = r;
  o.err = err;
  return o;
}

// How long a save waits for the lock, in all: the default of --wait.
inline constexpr int lock_wait_ms = 5000;

inline namespace vz {  // link names apart from the libraries' (settings.hpp)
// The bound of this run's saves (--wait), in milliseconds; 0: no wait.
extern int save_wait_ms;
}  // namespace vz

// The bytes the start read.
std::span<const unsigned char> start_bytes();

// Takes the save's lock on the file at `path` before it is read, so that
// a read, its edits and their save are one step among other instances
// (--set). The ending signals are held from here until release_image_lock;
// one that arrives while the lock is awaited ends the program at once.
// Busy only when another process held it for longer than save_wait_ms; a
// file that cannot be opened or locked is left to the read to report.
struct ImageLock {
  bool busy;
  LockHolder holder;  // where busy: who held it, where the system shows it
};
ImageLock lock_image(const char *path);
void release_image_lock();

// The descriptor lock_image holds, for reading the file it locked; or -1.
int locked_image_fd();

// Writes `n` bytes over the file recorded by record_start, under the lock
// (taken here unless lock_image holds it). A file that has been deleted is
// made anew where its directory is still the one it was.
SaveOutcome replace_image(const char *path, const unsigned char *data, std::size_t n);
