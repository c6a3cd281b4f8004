// Who holds the lock a save waits for, as the system shows it: /proc/locks
// names the process by the file's device and inode, /proc/PID/comm its
// command name. Where the system shows nothing, nobody is named.
#pragma once

#include <string_view>

#include <sys/types.h>

struct LockHolder {
  int pid;        // 0: not shown (another PID namespace, gone, no /proc)
  char comm[16];  // its command name; empty where it cannot be read
  bool ours;      // another instance of this program (its command name is ours)
  bool of_directory;  // the lock was the directory's (FUSE), which saves of its other files take
};

// The PID that one line of /proc/locks gives as holding a flock on the
// file `dev`/`ino`; 0 for a line about another file, another kind of
// lock, a process that only waits for it, or one outside our view.
int flock_holder_in(std::string_view line, dev_t dev, ino_t ino);

// The holder of a flock on the file open at fd.
LockHolder lock_holder_of(int fd);
