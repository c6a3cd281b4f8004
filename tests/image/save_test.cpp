// The save with its system calls failing one at a time, at every step of
// both ways of saving: whatever fails, the message tells where the file
// stands, the file is there as the message says, and no temporary file is
// left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <linux/fs.h>

#include "image/file_ops.hpp"
#include "image/image_file.hpp"
#include "image/save.hpp"
#include "image/save_messages.hpp"
#include "image/settings.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {

// A directory's open for reading (O_DIRECTORY) and a step of the walk to it
// (O_PATH) are counted apart from a file's.
enum Op { op_open, op_open_dir, op_open_path, op_pread, op_pwrite, op_fsync, op_fchmod, op_fchown, op_rename,
          op_close, op_unlink, op_mkstemps, op_flistxattr, op_fgetxattr, op_fsetxattr, op_flock,
          op_fremovexattr, op_fstatat, op_fstat, op_realpath, op_fstatfs, op_fstatvfs,
          op_close_dir, op_count };
const char *const op_names[op_count] = {"openat", "openat of a directory",
                                         "openat of a step to a directory (O_PATH)", "pread", "pwrite",
                                         "fsync", "fchmod", "fchown", "renameat", "close",
                                         "unlinkat", "mkstempsat", "flistxattr", "fgetxattr",
                                         "fsetxattr", "flock", "fremovexattr", "fstatat",
                                         "fstat", "realpath", "fstatfs", "fstatvfs",
                                         "close of a directory open for reading"};

constexpr int short_write = -1;  // as err: the call writes half and says so

constexpr int every_call = 0;  // as nth: every call of op fails

struct Fault {
  Op op;
  int nth;  // which call of op fails, from 1, or every_call
  int err;
};

int calls[op_count];
std::vector<Fault> faults;

// Something another program does just before the nth system call of the
// save, any call counted: set by a test, or null.
void (*before_call)() = nullptr;
int before_call_at = 0;
int all_calls = 0;

// Counts the call; true (errno set) where a fault is due.
bool fails(Op op) {
  ++calls[op];
  if (++all_calls == before_call_at && before_call) before_call();
  for (const Fault &f : faults)
    if (f.op == op && (f.nth == calls[op] || f.nth == every_call) && f.err != short_write) {
      errno = f.err;
      return true;
    }
  return false;
}

bool writes_short() {
  for (const Fault &f : faults)
    if (f.op == op_pwrite && f.nth == calls[op_pwrite] && f.err == short_write) return true;
  return false;
}

// The real calls, each first asking whether it is due to fail.
const FileOps faulty = [] {
  FileOps ops = real_file_ops;
  ops.openat = [](int d, const char *p, int fl, mode_t m) {
    const Op op = fl & O_PATH ? op_open_path : fl & O_DIRECTORY ? op_open_dir : op_open;
    return fails(op) ? -1 : real_file_ops.openat(d, p, fl, m);
  };
  ops.pread = [](int fd, void *b, std::size_t n, off_t at) -> ssize_t {
    return fails(op_pread) ? -1 : real_file_ops.pread(fd, b, n, at);
  };
  ops.pwrite = [](int fd, const void *b, std::size_t n, off_t at) -> ssize_t {
    if (fails(op_pwrite)) return -1;
    return real_file_ops.pwrite(fd, b, writes_short() && n > 1 ? n / 2 : n, at);
  };
  ops.fsync = [](int fd) { return fails(op_fsync) ? -1 : real_file_ops.fsync(fd); };
  ops.fchmod = [](int fd, mode_t m) { return fails(op_fchmod) ? -1 : real_file_ops.fchmod(fd, m); };
  ops.fchown = [](int fd, uid_t u, gid_t g) {
    return fails(op_fchown) ? -1 : real_file_ops.fchown(fd, u, g);
  };
  ops.renameat = [](int da, const char *a, int db, const char *b) {
    return fails(op_rename) ? -1 : real_file_ops.renameat(da, a, db, b);
  };
  ops.close = [](int fd) {
    struct stat st {};
    const bool reading_dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(fcntl(fd, F_GETFL) & O_PATH);
    if (!fails(reading_dir ? op_close_dir : op_close)) return real_file_ops.close(fd);
    const int err = errno;
    real_file_ops.close(fd);  // a failed close still frees the descriptor
    errno = err;
    return -1;
  };
  ops.unlinkat = [](int d, const char *p, int fl) {
    return fails(op_unlink) ? -1 : real_file_ops.unlinkat(d, p, fl);
  };
  ops.mkstempsat = [](int d, char *t, int s) {
    return fails(op_mkstemps) ? -1 : real_file_ops.mkstempsat(d, t, s);
  };
  ops.flistxattr = [](int fd, char *l, std::size_t n) -> ssize_t {
    return fails(op_flistxattr) ? -1 : real_file_ops.flistxattr(fd, l, n);
  };
  ops.fgetxattr = [](int fd, const char *nm, void *v, std::size_t n) -> ssize_t {
    return fails(op_fgetxattr) ? -1 : real_file_ops.fgetxattr(fd, nm, v, n);
  };
  ops.fsetxattr = [](int fd, const char *nm, const void *v, std::size_t n, int fl) {
    return fails(op_fsetxattr) ? -1 : real_file_ops.fsetxattr(fd, nm, v, n, fl);
  };
  ops.flock = [](int fd, int op) { return fails(op_flock) ? -1 : real_file_ops.flock(fd, op); };
  ops.fremovexattr = [](int fd, const char *nm) {
    return fails(op_fremovexattr) ? -1 : real_file_ops.fremovexattr(fd, nm);
  };
  ops.fstatat = [](int d, const char *p, struct stat *st, int fl) {
    return fails(op_fstatat) ? -1 : real_file_ops.fstatat(d, p, st, fl);
  };
  ops.fstat = [](int fd, struct stat *st) {
    return fails(op_fstat) ? -1 : real_file_ops.fstat(fd, st);
  };
  ops.realpath = [](const char *p, char *out) -> char * {
    return fails(op_realpath) ? nullptr : real_file_ops.realpath(p, out);
  };
  ops.fstatfs = [](int fd, struct statfs *st) {
    return fails(op_fstatfs) ? -1 : real_file_ops.fstatfs(fd, st);
  };
  ops.fstatvfs = [](int fd, struct statvfs *st) {
    return fails(op_fstatvfs) ? -1 : real_file_ops.fstatvfs(fd, st);
  };
  return ops;
}();

const Bytes old_bytes = make_image({});

// The file `filename` names read as the start reads it, then A pressed.
bool read_and_press_a() {
  if (read_image() != 0) return false;
  decode_settings();
  settings.plus = 0;
  return true;
}

// S: its exit status, what it said in `err`, and on standard output in
// `out` where one is given.
int saved(std::string &err, std::string *out = nullptr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = end_run(true);
  const std::string said = testing::internal::GetCapturedStdout();
  if (out) *out = said;
  err = testing::internal::GetCapturedStderr();
  return code;
}

Bytes saved_bytes() {  // the sample after A and S
  Bytes b = old_bytes;
  b[324] = 0;
  b[318] = 'q';
  return b;
}

struct SaveRun {
  int code;
  std::string out, err;
  Bytes file;
  std::vector<std::string> names;
  ino_t inode_before, inode_after;
  bool kept_attribute;
};

// By rename (one link), in place (two), anew (deleted while the form ran),
// and by rename of a file another user owns (giving the new file to them is
// a step), where the test may give files away.
enum Way { by_rename, in_place, anew, by_rename_theirs };
const char *const way_names[] = {"by rename: ", "in place: ", "anew: ", "by rename, theirs: "};

std::vector<Way> all_ways() {
  if (geteuid() == 0) return {by_rename, in_place, anew, by_rename_theirs};
  return {by_rename, in_place, anew};
}

// The file's bytes, or none where it is not there.
Bytes bytes_of(const std::string &path) {
  return fs::exists(path) ? read_file(path) : Bytes{};
}

// A file with a user attribute (so that copying it is a step) and, for the
// in-place way, a second hard link; read, A pressed, then S.
SaveRun save_with(Way way, const std::vector<Fault> &these, const FileOps &ops = faulty) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  setxattr(f.c_str(), "user.vadizozo", "kept", 4, 0);  // where the file system allows
  if (way == in_place) link(f.c_str(), d.file("OTHER.COM").c_str());
  if (way == by_rename_theirs && chown(f.c_str(), 65534, 65534) != 0) return SaveRun{};
  struct stat st {};
  stat(f.c_str(), &st);
  fresh_state();
  std::snprintf(filename, filename_size, "%s", f.c_str());
  SaveRun r{};
  r.inode_before = st.st_ino;
  if (!read_and_press_a()) return r;
  if (way == anew) unlink(f.c_str());
  std::fill(std::begin(calls), std::end(calls), 0);
  faults = these;
  file_ops = ops;
  r.code = saved(r.err, &r.out);
  file_ops = real_file_ops;
  faults.clear();
  r.file = bytes_of(f);
  for (const auto &e : fs::directory_iterator(d.path)) r.names.push_back(e.path().filename());
  std::sort(r.names.begin(), r.names.end());
  stat(f.c_str(), &st);
  r.inode_after = st.st_ino;
  char value[8] = {};
  r.kept_attribute = getxattr(f.c_str(), "user.vadizozo", value, sizeof value) == 4;
  return r;
}

bool says(const SaveRun &r, const char *text) { return r.err.find(text) != std::string::npos; }

// The message and the file agree, whatever failed. A file to be made anew
// that is still absent is unchanged; one whose partial copy could not be
// removed again is in an unknown state, and named.
void expect_truthful(const SaveRun &r, Way way, const std::string &what) {
  const std::vector<std::string> names =
      way == in_place ? std::vector<std::string>{"OTHER.COM", "VOXAM.COM"}
                      : std::vector<std::string>{"VOXAM.COM"};
  const bool absent_anew = way == anew && r.names.empty();
  if (!absent_anew) {
    EXPECT_EQ(r.names, names) << what << ": a file left behind";
  }
  if (way == anew && says(r, "Der Zustand der Datei ist unbekannt")) {
    EXPECT_TRUE(says(r, "VOXAM.COM blieb zurueck")) << what << ": the partial file unnamed";
  }
  if (way == anew && says(r, "Die Datei ist unveraendert.")) {
    EXPECT_TRUE(absent_anew) << what << ": said unchanged, but a file was made";
    return;
  }
  if (r.code == exit_ok) {
    EXPECT_NE(r.out.find("Aenderungen gespeichert."), std::string::npos) << what;
    EXPECT_EQ(r.file, saved_bytes()) << what;
    return;
  }
  EXPECT_EQ(r.code, exit_save_failed) << what;
  EXPECT_EQ(r.out, "") << what << ": a closing line after a failed save";
  if (says(r, "Die Datei ist unveraendert.")) {
    EXPECT_EQ(r.file, old_bytes) << what << ": said unchanged";
  } else if (says(r, "Die neuen Daten stehen in der Datei")) {
    EXPECT_EQ(r.file, saved_bytes()) << what << ": said the new bytes are in place";
  } else {
    EXPECT_TRUE(says(r, "Der Zustand der Datei ist unbekannt")) << what << ": " << r.err;
  }
}

TEST(save_faults, every_step_of_both_ways_fails_truthfully) {
  const int errs[] = {EIO, ENOSPC, EINTR, EFBIG, ENOSYS, EBUSY, short_write};
  for (Way way : all_ways()) {
    const SaveRun clean = save_with(way, {});
    ASSERT_EQ(clean.code, exit_ok) << way_names[way] << clean.err;
    ASSERT_EQ(clean.file, saved_bytes()) << way_names[way] << "the clean save did not save";
    int counted[op_count];
    std::copy(std::begin(calls), std::end(calls), counted);
    for (int op = 0; op < op_count; ++op)
      for (int nth = 1; nth <= counted[op]; ++nth)
        for (int err : errs) {
          if (err == short_write && op != op_pwrite) continue;
          const std::string what = std::string(way_names[way]) +
                                   op_names[op] + " #" + std::to_string(nth) + " " +
                                   (err == short_write ? "short" : std::strerror(err));
          expect_truthful(save_with(way, {{static_cast<Op>(op), nth, err}}), way, what);
          // a file being made anew whose partial copy cannot be removed
          if (way == anew)
            expect_truthful(save_with(way, {{static_cast<Op>(op), nth, err},
                                            {op_unlink, every_call, EIO}}),
                            way, what + ", its removal failing");
        }
  }
}

// What each answer of the system makes of the save, as the user is told it
// and as the file then is.
TEST(save_faults, each_answer_says_where_the_file_stands) {
  enum Then { saved_renamed, saved_in_place, unchanged, unconfirmed, unknown };
  struct Row {
    const char *what;
    Way way;
    std::vector<Fault> faults;
    Then then;
  } const rows[] = {
      {"half written, then the write and the putting back fail", in_place,
       {{op_pwrite, 1, short_write}, {op_pwrite, 2, EIO}, {op_pwrite, 3, EIO}}, unknown},
      {"half written, the write fails, the put-back's flush too", in_place,
       {{op_pwrite, 1, short_write}, {op_pwrite, 2, EIO}, {op_fsync, 1, EIO}}, unknown},
      {"the directory's close after the rename", by_rename, {{op_close_dir, 1, EIO}}, unconfirmed},
      {"the directory's flush after the rename", by_rename, {{op_fsync, 2, EIO}}, unconfirmed},
      {"no locks on this file system (NFS with nolock)", by_rename,
       {{op_flock, every_call, ENOLCK}}, saved_renamed},
      {"made anew: its owner cannot be given", anew, {{op_fchown, 1, EPERM}}, saved_renamed},
      {"made anew: fchown fails", anew, {{op_fchown, 1, EIO}}, unchanged},
      {"made anew: the directory's flush", anew, {{op_fsync, 2, EIO}}, unconfirmed},
      {"made anew: the directory's close", anew, {{op_close_dir, 1, EIO}}, unconfirmed},
      {"their file: the new file cannot be given to them", by_rename_theirs,
       {{op_fchown, 1, EPERM}}, saved_in_place},
      {"their file: fchown of the new file fails", by_rename_theirs, {{op_fchown, 1, EIO}},
       unchanged},
  };
  const char *const told[] = {"", "", "Die Datei ist unveraendert.", "Speichern nicht bestaetigt",
                              "Der Zustand der Datei ist unbekannt"};
  for (const Row &row : rows) {
    if (row.way == by_rename_theirs && geteuid() != 0) continue;  // needs a file to give away
    const SaveRun r = save_with(row.way, row.faults);
    const bool saved = row.then == saved_renamed || row.then == saved_in_place;
    EXPECT_EQ(r.code, saved ? exit_ok : exit_save_failed) << row.what << ": " << r.err;
    if (!saved) {
      EXPECT_TRUE(says(r, told[row.then])) << row.what << ": " << r.err;
    }
    if (saved || row.then == unconfirmed) {
      EXPECT_EQ(r.file, saved_bytes()) << row.what;
    }
    if (row.then == unchanged) {
      EXPECT_EQ(r.file, row.way == anew ? Bytes{} : old_bytes) << row.what;
    }
    if (saved && row.way != anew) {
      EXPECT_EQ(r.inode_after == r.inode_before, row.then == saved_in_place) << row.what;
    }
    expect_truthful(r, row.way, row.what);
  }
}

// After an fsync of the file itself has failed, the old bytes may be gone
// from the kernel's cache: "unchanged" is never said then.
TEST(save_faults, a_failed_fsync_in_place_is_never_called_unchanged) {
  const SaveRun r = save_with(in_place, {{op_fsync, 1, EIO}});
  EXPECT_EQ(r.code, exit_save_failed);
  EXPECT_TRUE(says(r, "Der Zustand der Datei ist unbekannt")) << r.err;
}

TEST(save_faults, a_failed_write_in_place_puts_the_old_bytes_back) {
  for (int err : {EIO, ENOSPC, EFBIG}) {
    const SaveRun r = save_with(in_place, {{op_pwrite, 2, err}, {op_pwrite, 1, short_write}});
    EXPECT_EQ(r.code, exit_save_failed) << err;
    EXPECT_TRUE(says(r, "Die Datei ist unveraendert.")) << r.err;
    EXPECT_EQ(r.file, old_bytes) << err;
  }
}

TEST(save_faults, a_failed_directory_flush_says_the_new_bytes_are_in_place) {
  // by rename: fsync 1 is the new file's, fsync 2 the directory's
  const SaveRun r = save_with(by_rename, {{op_fsync, 2, EIO}});
  EXPECT_EQ(r.code, exit_save_failed);
  EXPECT_TRUE(says(r, "Speichern nicht bestaetigt")) << r.err;
  EXPECT_EQ(r.file, saved_bytes());
}

// What a file system without modes, owners or renames over the file says
// sends the save in place; what a failing disk says does not.
TEST(save_faults, reasons_a_rename_cannot_be_done_send_the_save_in_place) {
  const Fault in_place_cases[] = {{op_fchmod, 1, ENOSYS},    {op_rename, 1, EBUSY},
                                  {op_rename, 1, EXDEV},     {op_mkstemps, 1, ENAMETOOLONG},
                                  {op_mkstemps, 1, EINVAL},  {op_fchmod, 1, EPERM},
                                  {op_fsetxattr, 1, ENOTSUP}, {op_mkstemps, 1, EACCES}};
  for (const Fault &f : in_place_cases) {
    const std::string what = std::string(op_names[f.op]) + " " + std::strerror(f.err);
    const SaveRun r = save_with(by_rename, {f});
    EXPECT_EQ(r.code, exit_ok) << what << ": " << r.err;
    EXPECT_EQ(r.file, saved_bytes()) << what;
    EXPECT_EQ(r.inode_after, r.inode_before) << what << ": not written in place";
  }
  for (int err : {ENOSPC, EIO, EROFS, EDQUOT}) {
    const SaveRun r = save_with(by_rename, {{op_rename, 1, err}});
    EXPECT_EQ(r.code, exit_save_failed) << err;
    EXPECT_EQ(r.file, old_bytes) << err;
  }
}

// The branches for what other file systems answer: a lock that needs a
// descriptor open for writing (NFS), a directory its owner may not read,
// a temporary file refused on a read-only directory around a writable
// file, a socket put at the name.
TEST(save_faults, other_file_systems_answers_take_their_own_way) {
  enum Then { saved_by_rename, saved_in_place, left_unchanged, called_changed };
  struct Row {
    const char *what;
    std::vector<Fault> faults;
    Then then;
  } const rows[] = {
      {"flock EBADF, then locked for writing", {{op_flock, 1, EBADF}}, saved_by_rename},
      {"flock EBADF on every descriptor: no lock", {{op_flock, every_call, EBADF}},
       saved_by_rename},
      {"the directory cannot be opened to flush", {{op_open_dir, 1, EACCES}}, saved_in_place},
      {"temporary file EROFS, the file's mount writable", {{op_mkstemps, 1, EROFS}},
       saved_in_place},
      {"temporary file EROFS, the file's mount unknown",
       {{op_mkstemps, 1, EROFS}, {op_fstatvfs, 1, EIO}}, left_unchanged},
      {"a socket at the name (ENXIO)", {{op_open, 1, ENXIO}}, called_changed},
  };
  for (const Row &row : rows) {
    const SaveRun r = save_with(by_rename, row.faults);
    const bool saved = row.then == saved_by_rename || row.then == saved_in_place;
    EXPECT_EQ(r.code, saved ? exit_ok : exit_save_failed) << row.what << ": " << r.err;
    EXPECT_EQ(r.file, saved ? saved_bytes() : old_bytes) << row.what;
    if (saved) {
      EXPECT_EQ(r.inode_after == r.inode_before, row.then == saved_in_place) << row.what;
    }
    if (row.then == called_changed) {
      EXPECT_TRUE(says(r, "seit dem Start veraendert")) << row.what << ": " << r.err;
    } else {
      expect_truthful(r, by_rename, row.what);
    }
  }
  // the lock was sought a second time, on the descriptor open for writing
  save_with(by_rename, {{op_flock, 1, EBADF}});
  EXPECT_EQ(calls[op_flock], 2);
}

TEST(save_faults, attributes_are_kept_both_ways) {
  const SaveRun probe = save_with(by_rename, {});
  if (!probe.kept_attribute) GTEST_SKIP() << "this file system keeps no user attributes";
  EXPECT_NE(probe.inode_after, probe.inode_before) << "expected the rename";
  const SaveRun r = save_with(by_rename, {{op_fsetxattr, 1, EPERM}});
  EXPECT_EQ(r.code, exit_ok);
  EXPECT_TRUE(r.kept_attribute);
  EXPECT_EQ(r.inode_after, r.inode_before);
}

TEST(save_faults, a_temporary_file_that_cannot_be_removed_is_named) {
  const SaveRun r = save_with(by_rename, {{op_rename, 1, EIO}, {op_unlink, 1, EIO}});
  EXPECT_EQ(r.code, exit_save_failed);
  EXPECT_EQ(r.file, old_bytes);
  ASSERT_EQ(r.names.size(), 2u);
  EXPECT_TRUE(says(r, ("/" + r.names[1] + " blieb zurueck").c_str())) << r.err;
  // 8.3 in upper case: a plain FAT directory entry, no long-name entry
  const std::string &t = r.names[1];
  EXPECT_TRUE(t.size() == 12 && t.starts_with("VZ") && t.ends_with(".TMP") &&
              std::all_of(t.begin() + 2, t.begin() + 8,
                          [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
      << t;
}

// ---------------------------------------------------------------- swapped

// Another user who may write the directory around the file's own swaps
// that directory for a link to one of root's, just before any one system
// call of the save. Whatever the call, every byte lands in the directory
// that held the file read, or the save is refused: never a file, a
// temporary one or a byte in the other directory.
struct Swap {
  std::string root, att, alt, theirs;
};
Swap swap_place;

void exchange_att_and_alt() {
  syscall(SYS_renameat2, AT_FDCWD, swap_place.att.c_str(), AT_FDCWD, swap_place.alt.c_str(),
          RENAME_EXCHANGE);
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum SwapWay { swap_by_rename, swap_in_place, swap_anew };

// The file read at att/VOXAM.COM (a second link for in place, deleted
// before S to be made anew), A, then S with the swap before call `at`
// (0: never). The real directory's name afterwards is att or alt.
struct SwapRun {
  int code;
  std::string err;
  std::vector<std::string> theirs;  // what root's directory holds after
  Bytes file;                       // VOXAM.COM in the real directory, if any
  bool file_there;
};

SwapRun save_swapped(SwapWay way, int at) {
  TempDir d;
  swap_place = {d.path, d.file("att"), d.file("alt"), d.file("theirs")};
  fs::create_directory(swap_place.att);
  fs::create_directory(swap_place.theirs);
  write_file(swap_place.theirs + "/ROOTS.TXT", Bytes{'r'});
  fs::create_directory_symlink(swap_place.theirs, swap_place.alt);
  const std::string f = swap_place.att + "/VOXAM.COM";
  write_file(f, old_bytes);
  if (way == swap_in_place) link(f.c_str(), (swap_place.att + "/OTHER.COM").c_str());
  const int real_dir = open(swap_place.att.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fresh_state();
  std::snprintf(filename, filename_size, "%s", f.c_str());
  SwapRun r{};
  if (!read_and_press_a()) return r;
  if (way == swap_anew) unlinkat(real_dir, "VOXAM.COM", 0);
  std::fill(std::begin(calls), std::end(calls), 0);
  all_calls = 0;
  before_call = exchange_att_and_alt;
  before_call_at = at;
  file_ops = faulty;
  r.code = saved(r.err);
  file_ops = real_file_ops;
  before_call = nullptr;
  r.theirs = names_in(swap_place.theirs);
  struct stat st {};
  r.file_there = fstatat(real_dir, "VOXAM.COM", &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (r.file_there) {
    const int fd = openat(real_dir, "VOXAM.COM", O_RDONLY | O_CLOEXEC);
    r.file.resize(image_max + 1);
    r.file.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(fd, r.file.data(), r.file.size()))));
    close(fd);
  }
  close(real_dir);
  return r;
}

TEST(save_swapped, a_directory_swapped_for_a_link_before_any_call_gets_nothing) {
  const char *const way_names[] = {"by rename", "in place", "anew"};
  for (SwapWay way : {swap_by_rename, swap_in_place, swap_anew}) {
    const SwapRun clean = save_swapped(way, 0);
    ASSERT_EQ(clean.code, exit_ok) << way_names[way] << ": " << clean.err;
    const int n = all_calls;
    ASSERT_GT(n, 3) << way_names[way];
    for (int at = 1; at <= n + 1; ++at) {
      const SwapRun r = save_swapped(way, at);
      const std::string what = std::string(way_names[way]) + ", swapped before call " +
                               std::to_string(at) + " of " + std::to_string(n);
      EXPECT_EQ(r.theirs, std::vector<std::string>{"ROOTS.TXT"}) << what << ": " << r.err;
      if (r.code == exit_ok) {
        EXPECT_TRUE(r.file_there) << what;
        EXPECT_EQ(r.file, saved_bytes()) << what;
      } else if (r.file_there) {
        EXPECT_TRUE(r.file == old_bytes || r.file == saved_bytes()) << what << ": " << r.err;
      }
    }
  }
}

// ---------------------------------------------------------------- meanwhile

// What another program does to the file at the moment the save reads it
// back for the check: after the lock and the look at the path, before the
// write.
void (*meanwhile)(const std::string &path) = nullptr;
std::string meanwhile_path;
int proc_opens = 0;
bool without_proc = false;
int without_proc_errno = ENOENT;  // what the open through /proc says without it

const FileOps interfering = [] {
  FileOps ops = real_file_ops;
  ops.pread = [](int fd, void *b, std::size_t n, off_t at) -> ssize_t {
    if (meanwhile) std::exchange(meanwhile, nullptr)(meanwhile_path);
    return real_file_ops.pread(fd, b, n, at);
  };
  ops.openat = [](int d, const char *p, int fl, mode_t m) {
    if (std::strncmp(p, "/proc/self/fd/", 14) == 0) {
      if ((fl & O_ACCMODE) != O_RDONLY) ++proc_opens;  // the held file opened for writing
      if (without_proc) {
        errno = without_proc_errno;
        return -1;
      }
    }
    return real_file_ops.openat(d, p, fl, m);
  };
  return ops;
}();

struct Meanwhile {
  int code;
  std::string err;
  struct stat st;
  Bytes file;
};

// Reads the file as the start does, presses A, saves while `change` runs
// at the check's read.
Meanwhile save_while(Way way, void (*change)(const std::string &), bool no_proc = false) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  chmod(f.c_str(), 0644);
  if (way == in_place) link(f.c_str(), d.file("OTHER.COM").c_str());
  fresh_state();
  std::snprintf(filename, filename_size, "%s", f.c_str());
  Meanwhile r{};
  if (!read_and_press_a()) return r;
  meanwhile = change;
  meanwhile_path = f;
  proc_opens = 0;
  without_proc = no_proc;
  file_ops = interfering;
  r.code = saved(r.err);
  file_ops = real_file_ops;
  lstat(f.c_str(), &r.st);
  if (S_ISREG(r.st.st_mode)) r.file = read_file(f);
  return r;
}

TEST(save_meanwhile, a_chmod_or_chown_made_while_the_form_ran_is_kept) {
  for (Way way : {by_rename, in_place}) {
    const Meanwhile m = save_while(way, [](const std::string &p) { chmod(p.c_str(), 0600); });
    EXPECT_EQ(m.code, exit_ok) << m.err;
    EXPECT_EQ(m.st.st_mode & 07777, 0600u) << "way " << way;
    EXPECT_EQ(m.file, saved_bytes());
    if (geteuid() != 0) continue;
    const Meanwhile o = save_while(way, [](const std::string &p) { chown(p.c_str(), 65534, 65534); });
    EXPECT_EQ(o.code, exit_ok) << o.err;
    EXPECT_EQ(o.st.st_uid, 65534u) << "way " << way;
    EXPECT_EQ(o.st.st_gid, 65534u) << "way " << way;
  }
}

void fifo_in_its_place(const std::string &p) {
  unlink(p.c_str());
  mkfifo(p.c_str(), 0644);
}

// In place, the checked file itself is written (the other link holds it),
// never what stands at its name by then: a FIFO there cannot hang the save.
TEST(save_meanwhile, a_fifo_put_in_place_is_never_opened_for_writing) {
  alarm(20);  // a hang ends the test run instead of stalling it
  const Meanwhile m = save_while(in_place, fifo_in_its_place);
  EXPECT_EQ(m.code, exit_ok) << m.err;
  EXPECT_TRUE(S_ISFIFO(m.st.st_mode));
  EXPECT_EQ(proc_opens, 1);
  const Meanwhile no_proc = save_while(in_place, fifo_in_its_place, true);
  EXPECT_EQ(no_proc.code, exit_save_failed) << "without /proc: the name is no longer the file";
  EXPECT_TRUE(S_ISFIFO(no_proc.st.st_mode));
  alarm(0);
}

// Without /proc (not mounted: ENOENT; a file where it should be: ENOTDIR)
// the held file is opened for writing at its name, and saved where it is
// still the file that was checked.
TEST(save_meanwhile, without_proc_the_held_file_is_written_by_its_name) {
  for (int err : {ENOENT, ENOTDIR}) {
    without_proc_errno = err;
    const Meanwhile m = save_while(in_place, [](const std::string &) {}, true);
    without_proc_errno = ENOENT;
    EXPECT_EQ(m.code, exit_ok) << std::strerror(err) << ": " << m.err;
    EXPECT_EQ(m.file, saved_bytes()) << std::strerror(err);
    EXPECT_GE(proc_opens, 1) << "/proc was not tried first";
  }
}

TEST(save_meanwhile, without_proc_another_file_at_the_name_is_not_written) {
  const Meanwhile m = save_while(in_place, [](const std::string &p) {
    unlink(p.c_str());
    write_file(p, old_bytes);
  }, true);
  EXPECT_EQ(m.code, exit_save_failed);
  EXPECT_NE(m.err.find("seit dem Start veraendert"), std::string::npos) << m.err;
  EXPECT_EQ(m.file, old_bytes);
}

// The sample as VOXAM.COM in `d`, the file to edit.
std::string named_sample(const TempDir &d) {
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  fresh_state();
  std::snprintf(filename, filename_size, "%s", f.c_str());
  return f;
}

// Another program puts a copy of the file at its name while a --set holds
// the file (an editor's save, a tool that saves by rename): the copy holds
// the bytes that were read, so nothing changed, and the copy is saved.
TEST(save_meanwhile, a_copy_put_at_the_name_under_the_lock_is_saved_as_the_file) {
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_FALSE(lock_image(filename).busy);
  ASSERT_TRUE(read_and_press_a());
  write_file(d.file("COPY.COM"), old_bytes);
  ASSERT_EQ(rename(d.file("COPY.COM").c_str(), f.c_str()), 0);
  std::string err;
  const int code = saved(err);
  release_image_lock();
  EXPECT_EQ(code, exit_ok) << err;
  EXPECT_EQ(read_file(f), saved_bytes());
}

// A link put at the name after the lock was taken, to a file of the same
// bytes: the file read is not behind it, so it is a change, and the file
// it leads to, which the user never named, is not written.
TEST(save_meanwhile, a_link_put_at_the_name_under_the_lock_is_a_change) {
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_FALSE(lock_image(filename).busy);
  write_file(d.file("REAL.COM"), old_bytes);
  ASSERT_EQ(symlink("REAL.COM", d.file("LINK").c_str()), 0);
  ASSERT_EQ(rename(d.file("LINK").c_str(), f.c_str()), 0);
  ASSERT_TRUE(read_and_press_a());
  std::string err;
  const int code = saved(err);
  release_image_lock();
  EXPECT_EQ(code, exit_save_failed);
  EXPECT_NE(err.find("seit dem Start veraendert"), std::string::npos) << err;
  EXPECT_EQ(read_file(d.file("REAL.COM")), old_bytes);
}

// A name that other programs put a new file at on every try, up to the
// bound: the file was busy, and nobody changed its bytes.
TEST(save_meanwhile, a_name_replaced_at_every_try_is_busy_not_changed) {
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_TRUE(read_and_press_a());
  FileOps replaced = real_file_ops;
  replaced.fstatat = [](int d, const char *p, struct stat *st, int fl) {
    const int r = real_file_ops.fstatat(d, p, st, fl);
    if (r == 0 && S_ISREG(st->st_mode)) st->st_ino ^= 1;  // another file at each look
    return r;
  };
  const int bound = save_wait_ms;
  save_wait_ms = 100;
  file_ops = replaced;
  std::string err;
  const int code = saved(err);
  file_ops = real_file_ops;
  save_wait_ms = bound;
  EXPECT_EQ(code, exit_save_failed);
  EXPECT_NE(err.find("Die Datei ist gesperrt, gewartet: 0.1 s."), std::string::npos) << err;
  EXPECT_EQ(err.find("veraendert"), std::string::npos) << err;
  EXPECT_EQ(read_file(f), old_bytes);
}

}  // namespace

// ---------------------------------------------------------------- each step's answer

namespace {

// What the system answers besides a failing call: a directory that now
// lies on another device or has a new inode, another file system's magic,
// a read-only mount, a write that reaches nothing, the new file's close
// failing, a name that holds another file at the first looks.
struct Twist {
  bool dir_other_device = false, dir_new_inode = false, mount_read_only = false;
  bool fs_unknown = false;  // fstatfs fails
  long fs_magic = 0;
  int zero_writes = 0;       // so many pwrite calls write nothing
  int new_file_close_err = 0;  // the close of the file written to fails so
  int closes_failing = 1;      // at so many such closes
  int name_replaced = 0;     // so many looks at a regular file see another
};
Twist twist;
int written_fd = -1;
int file_open_call = 0;  // the number of the call that first opened a file to read

const FileOps twisted = [] {
  FileOps ops = faulty;  // the faults of the table still apply
  ops.fstat = [](int fd, struct stat *st) {
    const int r = faulty.fstat(fd, st);
    if (r == 0 && S_ISDIR(st->st_mode)) {
      if (twist.dir_other_device) st->st_dev ^= 0x100;
      if (twist.dir_new_inode) st->st_ino ^= 1;
    }
    return r;
  };
  ops.fstatfs = [](int fd, struct statfs *st) {
    if (twist.fs_unknown) {
      errno = EIO;
      return -1;
    }
    const int r = faulty.fstatfs(fd, st);
    if (r == 0 && twist.fs_magic) st->f_type = twist.fs_magic;
    return r;
  };
  ops.fstatvfs = [](int fd, struct statvfs *st) {
    const int r = faulty.fstatvfs(fd, st);
    if (r == 0 && twist.mount_read_only) st->f_flag |= ST_RDONLY;
    return r;
  };
  ops.pwrite = [](int fd, const void *b, std::size_t n, off_t at) -> ssize_t {
    if (twist.zero_writes > 0 && twist.zero_writes--) return 0;
    return faulty.pwrite(fd, b, n, at);
  };
  ops.openat = [](int d, const char *p, int fl, mode_t m) {
    const int fd = faulty.openat(d, p, fl, m);
    if (fd >= 0 && (fl & O_ACCMODE) == O_WRONLY) written_fd = fd;
    if (!file_open_call && (fl & O_ACCMODE) == O_RDONLY && !(fl & (O_PATH | O_DIRECTORY)))
      file_open_call = all_calls;
    return fd;
  };
  ops.mkstempsat = [](int d, char *t, int s) {
    const int fd = faulty.mkstempsat(d, t, s);
    if (fd >= 0) written_fd = fd;
    return fd;
  };
  ops.close = [](int fd) {
    if (fd < 0 || fd != written_fd || !twist.new_file_close_err) return faulty.close(fd);
    written_fd = -1;
    real_file_ops.close(fd);
    errno = twist.new_file_close_err;
    if (--twist.closes_failing <= 0) twist.new_file_close_err = 0;  // a put-back may follow
    return -1;
  };
  ops.fstatat = [](int d, const char *p, struct stat *st, int fl) {
    const int r = faulty.fstatat(d, p, st, fl);
    if (r == 0 && S_ISREG(st->st_mode) && twist.name_replaced > 0 && twist.name_replaced--)
      st->st_ino ^= 1;
    return r;
  };
  return ops;
}();

SaveRun save_twisted(Way way, const std::vector<Fault> &these, const Twist &t) {
  twist = t;
  written_fd = -1;
  SaveRun r = save_with(way, these, twisted);
  twist = Twist{};
  return r;
}

// Each step that makes the new bytes, failing, leaves the file as it was:
// the old bytes at its name (nothing there where it was to be made anew),
// no other file left, and the user told so. Steps before the first byte
// (the temporary file, the attributes, an inherited ACL) and after the
// last (mode, owner, flush, close) alike.
TEST(save_steps, each_step_of_the_new_bytes_failing_leaves_the_file_as_it_was) {
  struct Row {
    const char *what;
    Way way;
    std::vector<Fault> faults;
    Twist twist;
  } const rows[] = {
      {"temporary file: ENOSPC", by_rename, {{op_mkstemps, 1, ENOSPC}}, {}},
      {"temporary file: EIO", by_rename, {{op_mkstemps, 1, EIO}}, {}},
      {"temporary file: EROFS, the file's own mount read-only too", by_rename,
       {{op_mkstemps, 1, EROFS}}, {.mount_read_only = true}},
      {"an inherited ACL that cannot be removed", by_rename, {{op_fremovexattr, 1, EIO}}, {}},
      {"the attributes cannot be listed", by_rename, {{op_flistxattr, 1, EIO}}, {}},
      {"a write that reaches nothing", by_rename, {}, {.zero_writes = 1}},
      {"the new file's mode", by_rename, {{op_fchmod, 1, EIO}}, {}},
      {"the new file's flush", by_rename, {{op_fsync, 1, EIO}}, {}},
      {"the new file's close", by_rename, {}, {.new_file_close_err = EIO}},
      {"in place: a write that reaches nothing", in_place, {}, {.zero_writes = 1}},
      {"in place: the file's close", in_place, {}, {.new_file_close_err = EIO}},
      {"anew: a write that reaches nothing", anew, {}, {.zero_writes = 1}},
      {"anew: its mode", anew, {{op_fchmod, 1, EIO}}, {}},
      {"anew: its flush", anew, {{op_fsync, 1, EIO}}, {}},
      {"anew: its close", anew, {}, {.new_file_close_err = EIO}},
  };
  for (const Row &row : rows) {
    const SaveRun r = save_twisted(row.way, row.faults, row.twist);
    EXPECT_EQ(r.code, exit_save_failed) << row.what << ": " << r.err;
    EXPECT_TRUE(says(r, "Die Datei ist unveraendert.")) << row.what << ": " << r.err;
    EXPECT_EQ(r.file, row.way == anew ? Bytes{} : old_bytes) << row.what;
    expect_truthful(r, row.way, row.what);
  }
}

// Answers that are no failure of the save: an interrupted call is made
// again; a file system without attributes, or with more than can be
// copied, or with no right to give the file a mode or the owner it has
// already; a lock that cannot be had at all. The file is saved, by rename
// where that keeps everything, else in place.
TEST(save_steps, answers_that_are_no_failure_still_save) {
  enum Then { renamed, in_place_kept };
  struct Row {
    const char *what;
    Way way;
    std::vector<Fault> faults;
    Then then;
    bool needs_attribute;
    Twist twist = {};
  } const rows[] = {
      {"flock interrupted", by_rename, {{op_flock, 1, EINTR}}, renamed, false},
      {"no locks here (ENOSYS)", by_rename, {{op_flock, every_call, ENOSYS}}, renamed, false},
      {"no locks here (EOPNOTSUPP)", by_rename, {{op_flock, every_call, EOPNOTSUPP}}, renamed,
       false},
      {"a directory with as many links as it takes (EMLINK)", by_rename,
       {{op_mkstemps, 1, EMLINK}}, in_place_kept, false},
      {"a write interrupted", by_rename, {{op_pwrite, 1, EINTR}}, renamed, false},
      {"in place: a write interrupted", in_place, {{op_pwrite, 1, EINTR}}, in_place_kept, false},
      {"anew: a write interrupted", anew, {{op_pwrite, 1, EINTR}}, renamed, false},
      {"no attributes here (ENOTSUP)", by_rename, {{op_flistxattr, 1, ENOTSUP}}, renamed, false},
      {"no attributes here (ENOSYS)", by_rename, {{op_flistxattr, 1, ENOSYS}}, renamed, false},
      {"more attributes than can be copied", by_rename, {{op_flistxattr, 1, ERANGE}},
       in_place_kept, false},
      {"an attribute too long to copy", by_rename, {{op_fgetxattr, 1, ERANGE}}, in_place_kept,
       true},
      {"an attribute the new file refuses (EIO)", by_rename, {{op_fsetxattr, 1, EIO}},
       in_place_kept, true},
      {"own file: no right to give owners", by_rename, {{op_fchown, every_call, EIO}}, renamed,
       false},
      {"flock EBADF, and no descriptor open for writing to lock", by_rename,
       {{op_flock, 1, EBADF}, {op_open, 2, EACCES}}, renamed, false},
      {"anew: no modes on this file system (EPERM)", anew, {{op_fchmod, 1, EPERM}}, renamed,
       false},
      {"anew: no modes on this file system (ENOSYS)", anew, {{op_fchmod, 1, ENOSYS}}, renamed,
       false},
      {"on FUSE, a directory the user may not read: the file's lock alone", by_rename,
       {{op_open_dir, 1, EACCES}}, renamed, false, {.fs_magic = 0x65735546}},
  };
  const bool attributes = save_with(by_rename, {}).kept_attribute;
  for (const Row &row : rows) {
    if (row.needs_attribute && !attributes) continue;  // no user attribute to copy here
    const SaveRun r = save_twisted(row.way, row.faults, row.twist);
    EXPECT_EQ(r.code, exit_ok) << row.what << ": " << r.err;
    EXPECT_EQ(r.file, saved_bytes()) << row.what;
    if (row.way == by_rename) {
      EXPECT_EQ(r.inode_after == r.inode_before, row.then == in_place_kept) << row.what;
    }
    expect_truthful(r, row.way, row.what);
  }
}

// A file that grew by a byte while the form ran has changed, at every
// length up to the largest an image has.
TEST(save_steps, a_file_grown_by_a_byte_is_a_change) {
  for (std::size_t size : {std::size_t{1800}, image_max - 1, image_max}) {
    TempDir d;
    const std::string f = d.file("VOXAM.COM");
    const Bytes start = make_image({.size = size});
    write_file(f, start);
    fresh_state();
    std::snprintf(filename, filename_size, "%s", f.c_str());
    ASSERT_TRUE(read_and_press_a()) << size;
    Bytes grown = start;
    grown.push_back(0);
    write_file(f, grown);
    std::string err;
    EXPECT_EQ(saved(err), exit_save_failed) << size << ": " << err;
    EXPECT_NE(err.find("seit dem Start veraendert"), std::string::npos) << size << ": " << err;
    EXPECT_EQ(read_file(f), grown) << size;
  }
}

// The mode as it was, set-user-ID, set-group-ID and sticky bits among
// them, and the group where only the group differs from the saver's.
TEST(save_steps, every_mode_bit_and_the_group_alone_are_kept) {
  for (mode_t mode : {0644u, 04755u, 02755u, 01644u, 06711u}) {
    TempDir d;
    const std::string f = named_sample(d);
    ASSERT_EQ(chmod(f.c_str(), mode), 0);
    ASSERT_TRUE(read_and_press_a());
    std::string err;
    EXPECT_EQ(saved(err), exit_ok) << err;
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_file(f), saved_bytes());
  }
  if (geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_EQ(chown(f.c_str(), geteuid(), 65534), 0);
  ASSERT_TRUE(read_and_press_a());
  std::string err;
  EXPECT_EQ(saved(err), exit_ok) << err;
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_uid, geteuid());
}

// The directory the file was read from decides: the same directory,
// reached without a link, on the same device, or on a device mounted again
// where the file still is; inode numbers only where the file system keeps
// them. `change` runs while the form is open.
struct PlaceRow {
  const char *what;
  void (*change)(const std::string &dir);
  Twist at_start, at_save;
  const char *told;  // nullptr: saved
  bool file_after;   // VOXAM.COM in the directory read from, afterwards
};

const PlaceRow place_rows[] = {
    {"nothing changed", [](const std::string &) {}, {}, {}, nullptr, true},
    {"the directory moved, a link at its place",
     [](const std::string &dir) {
       fs::rename(dir, dir + ".moved");
       fs::create_directory_symlink(dir + ".moved", dir);
     },
     {}, {}, "seit dem Start veraendert", true},
    {"the directory moved, another with a copy at its place",
     [](const std::string &dir) {
       fs::rename(dir, dir + ".moved");
       fs::create_directory(dir);
       write_file(dir + "/VOXAM.COM", old_bytes);
     },
     {}, {}, "seit dem Start veraendert", true},
    {"the directory gone", [](const std::string &dir) { fs::remove_all(dir); }, {}, {},
     "nicht mehr da", false},
    {"a new inode for the directory", [](const std::string &) {}, {}, {.dir_new_inode = true},
     "seit dem Start veraendert", true},
    {"on FAT, a new inode for the directory", [](const std::string &) {},
     {.fs_magic = 0x4d44}, {.dir_new_inode = true, .fs_magic = 0x4d44}, nullptr, true},
    {"a file system that cannot be told, a new inode for the directory",
     [](const std::string &) {}, {.fs_unknown = true},
     {.dir_new_inode = true, .fs_unknown = true}, "seit dem Start veraendert", true},
    {"mounted again, the file there", [](const std::string &) {}, {},
     {.dir_other_device = true}, nullptr, true},
    {"mounted again with new inode numbers, the file there", [](const std::string &) {}, {},
     {.dir_other_device = true, .dir_new_inode = true}, nullptr, true},
    {"mounted again, the file deleted",
     [](const std::string &dir) { fs::remove(dir + "/VOXAM.COM"); }, {},
     {.dir_other_device = true}, "nicht mehr da", false},
    {"mounted again, a link with no target at the name",
     [](const std::string &dir) {
       fs::remove(dir + "/VOXAM.COM");
       fs::create_symlink("NOWHERE.COM", dir + "/VOXAM.COM");
     },
     {}, {.dir_other_device = true}, "seit dem Start veraendert", false},
};

TEST(save_steps, the_directory_read_from_is_where_the_save_goes_or_nowhere) {
  for (const PlaceRow &row : place_rows) {
    TempDir d;
    const std::string dir = d.file("att");
    fs::create_directory(dir);
    const std::string f = dir + "/VOXAM.COM";
    write_file(f, old_bytes);
    fresh_state();
    std::snprintf(filename, filename_size, "%s", f.c_str());
    twist = row.at_start;
    file_ops = twisted;
    const bool read = read_and_press_a();
    file_ops = real_file_ops;
    ASSERT_TRUE(read) << row.what;
    row.change(dir);
    twist = row.at_save;
    file_ops = twisted;
    std::string err;
    const int code = saved(err);
    file_ops = real_file_ops;
    twist = Twist{};
    EXPECT_EQ(code, row.told ? exit_save_failed : exit_ok) << row.what << ": " << err;
    if (row.told) {
      EXPECT_NE(err.find(row.told), std::string::npos) << row.what << ": " << err;
    }
    struct stat st {};
    const bool there = lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(there, row.file_after) << row.what;
    if (there) {
      EXPECT_EQ(read_file(f), row.told ? old_bytes : saved_bytes()) << row.what;
    }
    if (fs::exists(dir + ".moved/VOXAM.COM")) {
      EXPECT_EQ(read_file(dir + ".moved/VOXAM.COM"), old_bytes) << row.what;
    }
  }
}

// The name the user gave was a link: it must still lead to the file read.
// Deleted or turned elsewhere, it is a change, and neither file is
// written; where only its target is gone, the file is made anew there.
TEST(save_steps, a_link_given_as_the_name_still_leads_to_the_file_read) {
  struct Row {
    const char *what;
    void (*change)(const TempDir &d);
    const char *told;  // nullptr: saved
    bool real_after;   // VOXAM.COM there afterwards
  } const rows[] = {
      {"nothing changed", [](const TempDir &) {}, nullptr, true},
      {"the link deleted", [](const TempDir &d) { fs::remove(d.file("LINK")); },
       "seit dem Start veraendert", true},
      {"the link turned to a copy",
       [](const TempDir &d) {
         write_file(d.file("OTHER.COM"), old_bytes);
         fs::remove(d.file("LINK"));
         fs::create_symlink("OTHER.COM", d.file("LINK"));
       },
       "seit dem Start veraendert", true},
      {"the link's target deleted", [](const TempDir &d) { fs::remove(d.file("VOXAM.COM")); },
       nullptr, true},
  };
  for (const Row &row : rows) {
    TempDir d;
    const std::string f = d.file("VOXAM.COM");
    write_file(f, old_bytes);
    fs::create_symlink("VOXAM.COM", d.file("LINK"));
    fresh_state();
    std::snprintf(filename, filename_size, "%s", d.file("LINK").c_str());
    ASSERT_TRUE(read_and_press_a()) << row.what;
    row.change(d);
    std::string err;
    const int code = saved(err);
    EXPECT_EQ(code, row.told ? exit_save_failed : exit_ok) << row.what << ": " << err;
    if (row.told) {
      EXPECT_NE(err.find(row.told), std::string::npos) << row.what << ": " << err;
    }
    EXPECT_EQ(fs::exists(f), row.real_after) << row.what;
    if (fs::exists(f)) {
      EXPECT_EQ(read_file(f), row.told ? old_bytes : saved_bytes()) << row.what;
    }
    if (fs::exists(d.file("OTHER.COM"))) {
      EXPECT_EQ(read_file(d.file("OTHER.COM")), old_bytes) << row.what;
    }
  }
}

// Others' saves put a new file at the name a few times, then stop: the
// save waits them out within its bound, and saves.
TEST(save_steps, a_name_replaced_a_few_times_within_the_bound_is_saved) {
  for (int looks : {1, 2, 3, 5}) {
    TempDir d;
    const std::string f = named_sample(d);
    ASSERT_TRUE(read_and_press_a());
    twist = Twist{.name_replaced = looks};
    file_ops = twisted;
    std::string err;
    const int code = saved(err);
    file_ops = real_file_ops;
    twist = Twist{};
    EXPECT_EQ(code, exit_ok) << looks << ": " << err;
    EXPECT_EQ(read_file(f), saved_bytes()) << looks;
  }
}

// A file that a --set holds, moved to another name meanwhile, with a copy
// put at its name: the file read has moved, which is a change; neither
// the copy nor the moved file is written.
TEST(save_steps, a_held_file_moved_away_is_a_change) {
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_FALSE(lock_image(filename).busy);
  ASSERT_TRUE(read_and_press_a());
  ASSERT_EQ(rename(f.c_str(), d.file("MOVED.COM").c_str()), 0);
  write_file(f, old_bytes);
  std::string err;
  const int code = saved(err);
  release_image_lock();
  EXPECT_EQ(code, exit_save_failed);
  EXPECT_NE(err.find("seit dem Start veraendert"), std::string::npos) << err;
  EXPECT_EQ(read_file(f), old_bytes);
  EXPECT_EQ(read_file(d.file("MOVED.COM")), old_bytes);
}

// Just before any one system call of the save, another program puts at
// the file's name a link to a file of root's with the same bytes (by
// rename, in place) or a file of its own (anew): neither is ever written.
std::string planted_dir;
void plant_a_link() {
  const std::string name = planted_dir + "/VOXAM.COM", tmp = planted_dir + "/PLANT";
  symlink((planted_dir + "/theirs/ROOTS.COM").c_str(), tmp.c_str());
  rename(tmp.c_str(), name.c_str());
}
void plant_a_file() {
  const std::string name = planted_dir + "/VOXAM.COM", tmp = planted_dir + "/PLANT";
  write_file(tmp, Bytes{'t'});
  rename(tmp.c_str(), name.c_str());
}

TEST(save_steps, a_link_or_file_put_at_the_name_at_any_call_is_never_written) {
  for (Way way : {by_rename, in_place, anew}) {
    all_calls = 0;
    const SaveRun clean = save_with(way, {});
    ASSERT_EQ(clean.code, exit_ok) << way_names[way] << clean.err;
    const int n = all_calls;
    ASSERT_GT(n, 3) << way_names[way];
    for (int at = 1; at <= n; ++at) {
      TempDir d;
      planted_dir = d.path;
      fs::create_directory(d.file("theirs"));
      write_file(d.file("theirs/ROOTS.COM"), old_bytes);
      const std::string f = d.file("VOXAM.COM");
      write_file(f, old_bytes);
      if (way == in_place) link(f.c_str(), d.file("OTHER.COM").c_str());
      fresh_state();
      std::snprintf(filename, filename_size, "%s", f.c_str());
      ASSERT_TRUE(read_and_press_a());
      if (way == anew) unlink(f.c_str());
      all_calls = 0;
      std::fill(std::begin(calls), std::end(calls), 0);
      before_call = way == anew ? plant_a_file : plant_a_link;
      before_call_at = at;
      file_ops = faulty;
      std::string err;
      saved(err);
      file_ops = real_file_ops;
      before_call = nullptr;
      const std::string what = std::string(way_names[way]) + "planted before call " +
                               std::to_string(at) + " of " + std::to_string(n);
      EXPECT_EQ(read_file(d.file("theirs/ROOTS.COM")), old_bytes) << what << ": " << err;
      if (way == anew) {  // the file put there is theirs, whenever it came
        EXPECT_EQ(bytes_of(f), Bytes{'t'}) << what << ": " << err;
      }
      // a link is a change, said at once: never a lock waited for
      EXPECT_EQ(err.find("gesperrt"), std::string::npos) << what << ": " << err;
    }
  }
}

// On a stick mounted again (its directory on another device now), the
// file deleted just before any one call of the save up to its open is
// never made anew: nothing stands at its name afterwards. (Deleted once
// it is open, it is saved by rename as any other.)
std::string deleted_path;
void delete_the_file() { unlink(deleted_path.c_str()); }

TEST(save_steps, on_a_stick_mounted_again_a_file_deleted_at_any_call_is_not_made_anew) {
  all_calls = 0;
  file_open_call = 0;
  const SaveRun clean = save_twisted(by_rename, {}, {.dir_other_device = true});
  ASSERT_EQ(clean.code, exit_ok) << clean.err;
  const int n = file_open_call;
  ASSERT_GT(n, 3);
  for (int at = 1; at <= n; ++at) {
    TempDir d;
    const std::string f = named_sample(d);
    deleted_path = f;
    ASSERT_TRUE(read_and_press_a());
    all_calls = 0;
    before_call = delete_the_file;
    before_call_at = at;
    twist = Twist{.dir_other_device = true};
    file_ops = twisted;
    std::string err;
    saved(err);
    file_ops = real_file_ops;
    twist = Twist{};
    before_call = nullptr;
    EXPECT_FALSE(fs::exists(f)) << "deleted before call " << at << " of " << n << ": " << err;
  }
}

}  // namespace

namespace {

// A temporary file left behind is named as every name is shown: a control
// in its directory's name never reaches the terminal.
TEST(save_steps, a_stray_file_in_a_directory_with_a_control_is_named_safely) {
  TempDir d;
  const std::string dir = d.file("a\033[31mb\x9b" "c");
  fs::create_directory(dir);
  const std::string f = dir + "/VOXAM.COM";
  write_file(f, old_bytes);
  fresh_state();
  std::snprintf(filename, filename_size, "%s", f.c_str());
  ASSERT_TRUE(read_and_press_a());
  std::fill(std::begin(calls), std::end(calls), 0);
  faults = {{op_rename, 1, EIO}, {op_unlink, 1, EIO}};
  file_ops = faulty;
  std::string err;
  EXPECT_EQ(saved(err), exit_save_failed);
  file_ops = real_file_ops;
  faults.clear();
  EXPECT_NE(err.find("blieb zurueck"), std::string::npos) << err;
  EXPECT_EQ(err.find('\033'), std::string::npos) << err;
  EXPECT_EQ(err.find('\x9b'), std::string::npos) << err;
}

}  // namespace

namespace {

// Who holds the lock, as the message names them: a command name is
// anyone's to choose, so its controls are shown, never sent; the
// directory's lock is named as the directory's, the file's as the file's.
TEST(save_steps, the_lock_holder_is_named_safely_and_as_what_it_holds) {
  struct Row {
    const char *what;
    LockHolder holder;
    const char *told;
  } const rows[] = {
      {"another program on the file", {1234, "a\033[2Jb\x9b", false, false},
       "Die Datei ist gesperrt von PID 1234"},
      {"another program on the directory", {1234, "flock", false, true},
       "Das Verzeichnis der Datei ist gesperrt von PID 1234 (flock)"},
      {"another instance on the file", {1234, "vadizozo", true, false},
       "Die Datei wird gerade von einem anderen VADIZOZO gespeichert (PID 1234"},
      {"another instance on the directory", {1234, "vadizozo", true, true},
       "Ein anderer VADIZOZO speichert gerade im Verzeichnis der Datei (PID 1234"},
      {"nobody to be seen, the directory", {0, "", false, true},
       "Das Verzeichnis der Datei ist gesperrt, gewartet"},
  };
  for (const Row &row : rows) {
    fresh_state();
    std::snprintf(filename, filename_size, "%s", "VOXAM.COM");
    SaveOutcome o{};
    o.result = SaveResult::in_use;
    o.holder = row.holder;
    testing::internal::CaptureStderr();
    report_save(o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(row.told), std::string::npos) << row.what << ": " << err;
    EXPECT_EQ(err.find_first_of("\033\x9b"), std::string::npos) << row.what << ": " << err;
  }
}

}  // namespace

namespace {

// The rules of the last step's answers: a temporary file that cannot be
// removed ends the save there (nothing more is tried in the directory the
// user must clean); in place, a close that fails and a second close after
// the putting back that fails too leave the state unknown, never called
// unchanged.
TEST(save_steps, after_a_stray_or_a_failed_put_back_nothing_is_claimed) {
  struct Row {
    const char *what;
    Way way;
    std::vector<Fault> faults;
    Twist twist;
    const char *told;
    bool old_bytes_there;
  } const rows[] = {
      {"a rename refused for the file system, the temporary file not removable", by_rename,
       {{op_rename, 1, EXDEV}, {op_unlink, 1, EIO}}, {}, "Die Datei ist unveraendert.", true},
      {"in place: the close fails, and the close after the putting back", in_place, {},
       {.new_file_close_err = EIO, .closes_failing = 2}, "Der Zustand der Datei ist unbekannt",
       false},
  };
  for (const Row &row : rows) {
    const SaveRun r = save_twisted(row.way, row.faults, row.twist);
    EXPECT_EQ(r.code, exit_save_failed) << row.what << ": " << r.err;
    EXPECT_TRUE(says(r, row.told)) << row.what << ": " << r.err;
    if (row.old_bytes_there) {
      EXPECT_EQ(r.file, old_bytes) << row.what;
    }
  }
}

// The form's save waits for a lock another program holds a moment, within
// its bound, and then saves.
TEST(save_steps, the_forms_save_waits_out_a_lock_held_a_moment) {
  TempDir d;
  const std::string f = named_sample(d);
  ASSERT_TRUE(read_and_press_a());
  const int other = open(f.c_str(), O_RDONLY | O_CLOEXEC);  // another open file: its own lock
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::thread release([other] {
    usleep(300000);
    close(other);  // the lock goes with it
  });
  std::string err;
  const int code = saved(err);
  release.join();
  EXPECT_EQ(code, exit_ok) << err;
  EXPECT_EQ(read_file(f), saved_bytes());
}

}  // namespace
