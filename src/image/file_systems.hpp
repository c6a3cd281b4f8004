// What the save does otherwise on the file systems that need it, and which
// answers of the system mean a way of saving cannot be taken: the file
// systems' quirks, each written once, with its reason beside it.
#pragma once

// What a file system changes in the save; all false for a plain local disk.
struct FsQuirks {
  bool lock_directory;       // lock the directory before the file is opened
  bool new_dir_inodes;       // a directory's inode number is not kept
  bool copy_up_parts_links;  // opening a file for writing may part its links
};

// The quirks of the file system that holds `fd` (fstatfs); none where it
// cannot be told.
FsQuirks quirks_of(int fd);

// An errno that says a new file beside the old one cannot be made or
// renamed over it for a reason that is not the disk failing: the save
// goes in place instead.
bool sends_save_in_place(int err);

// An errno of flock that says the file system has no locks: the save goes
// on without one.
bool means_no_locks(int err);

// An errno of flock that says only a descriptor open for writing may hold
// an exclusive lock there (NFS emulates flock by byte-range locks).
bool lock_needs_writer(int err);
