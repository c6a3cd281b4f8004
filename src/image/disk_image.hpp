// VOXAM.COM inside a FAT disk image (--disk IMAGE): the image is opened and
// checked here, its MBR partition table read here, and the file inside it
// read and written by mtools (mtype, mcopy) as child processes that get
// the checked image as /dev/fd/3. mtools takes no lock and rewrites the
// file in place: the lock, the check for a changed file and the check for
// an emulator holding the image are ours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/save.hpp"

// ---------------------------------------------------------------- the table

inline constexpr std::size_t disk_sector = 512;

// Reads the disk's sector `lba` into `out` (disk_sector bytes); false
// where it cannot be read whole.
using SectorReader = bool (*)(void *context, std::uint64_t lba, unsigned char *out);

enum class PartitionFind {
  whole_disk,         // no table: a FAT file system from the first sector on (a floppy)
  found,              // the partition at `offset`
  no_table,           // --partition N, or no FAT at sector 0, and no MBR there either
  no_fat_partition,   // a table without a FAT partition
  no_such_partition,  // --partition N names none
  not_fat,            // --partition N names one that is not FAT (`type`)
  gpt,                // a protective MBR: the table is a GPT, which is not read
  unreadable,         // a sector of the table cannot be read
  overruns,           // found, but its FAT file system says it is larger than the partition
};

struct PartitionFound {
  PartitionFind result;
  std::uint64_t offset;  // found: its first byte on the disk
  int number;            // found, not_fat: as Linux numbers it (1-4 primary, 5 on logical)
  unsigned char type;    // found, not_fat: its type byte
  bool chain_cut;        // the chain of logical partitions loops or runs on too far
  std::uint64_t sectors;      // found, overruns: the partition's size in the table
  std::uint64_t fat_sectors;  // overruns: the size its FAT boot sector gives, in 512-byte sectors
};

// The partition the file system is in: `wanted` (Linux's number), or with
// 0 the first FAT partition in Linux's order, or the whole disk where
// sector 0 is a FAT boot sector and `wanted` is 0. A partition whose FAT
// boot sector counts more sectors than the table gives it is refused as
// overruns: mtools would follow the boot sector and write past its end.
PartitionFound find_partition(SectorReader read, void *context, int wanted);

// Whether a partition type byte is one of FAT12, FAT16 or FAT32 (hidden too).
bool fat_partition_type(unsigned char type);

// ---------------------------------------------------------------- the run

// The image and the partition named on the command line; a null image: a
// plain file, and nothing here is used.
void use_disk(const char *image, int partition);
bool disk_mode();

// Reads the file `filename` names inside the image into voxam_bin and len,
// as read_image does for a plain file: 0, or the exit code after the
// message on standard error. A path with an mtools pattern character, or
// one that names no single file (a directory), and an image shorter than
// a sector are refused before the file is read.
int read_disk_file();

// --set: our flock on the image from before the read through the save, so
// that runs on one image are done one after the other, as for a plain
// file; the ending signals are held from the lock to release_disk. Busy
// where another process held it past save_wait_ms; an image that cannot
// be opened is left to the read to report.
ImageLock lock_disk();
void release_disk();

// Writes `n` bytes over the file inside the image, under our flock on the
// image (lock_disk's, or taken here), after checking that the image is
// the one read and the file in it still holds the bytes read at the start
// and that no other program holds a lock on the image. A file that DOS
// keeps read-only is refused; the hidden and system flags are set again
// after the write. After a failed write the file read back tells the
// outcome: its old bytes, unchanged; the new ones, unconfirmed; else
// unknown. Messages of our own and of mtools go to standard error before
// the outcome is returned.
SaveOutcome replace_in_disk(const unsigned char *data, std::size_t n);

// The file inside the image as it is now, for the way back; false where
// it cannot be read whole.
bool read_disk_file_now(unsigned char *out, std::size_t size, std::size_t &n);

// "IMAGE:PATH" with IMAGE as an absolute path, for the title and the
// closing line.
const char *disk_place();

// The words that name the image on a command line, as option and value
// pairs (--disk IMAGE, and --partition N where one was named), for the
// way back; their number.
int disk_words(const char *(&words)[4]);

// --print -: the image from standard input (a pipe from mtype, say), read
// whole, into voxam_bin and len. 0, or the exit code after the message.
int read_piped_image();
