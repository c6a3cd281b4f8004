// The image file: the path, reading, and a save that never damages the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/file_ops.hpp"
#include "image/image_file.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the path

TEST(image_path_beside, directory_of_the_program_then_the_name) {
  // The directory is everything up to the last separator, backslash or slash, and VOXAM.COM
  // replaces what follows it. A name without a separator, the empty one included, gives the bare
  // VOXAM.COM, which is relative to the current directory.
  const std::pair<const char *, const char *> cases[] = {
      {"C:\\TOOLS\\VADIZOZO.EXE", "C:\\TOOLS\\VOXAM.COM"},
      {"\\VADIZOZO.EXE", "\\VOXAM.COM"},
      {"VADIZOZO.EXE", "VOXAM.COM"},
      {"", "VOXAM.COM"},
      {"/usr/local/bin/vadizozo", "/usr/local/bin/VOXAM.COM"},
      {"./build/vadizozo", "./build/VOXAM.COM"},
      {"/vadizozo", "/VOXAM.COM"},
  };
  for (auto [own, expected] : cases) {
    char out[filename_size];
    ASSERT_TRUE(image_path_beside(own, out)) << own;
    EXPECT_STREQ(out, expected) << own;
  }
}

TEST(image_path_beside, refuses_a_result_that_does_not_fit) {
  char out[filename_size];
  std::string dir(255 - 9, 'd');  // dir + "/" + 9 characters: 256, one too many
  EXPECT_FALSE(image_path_beside((dir + "/x").c_str(), out));
  // A refusal leaves an empty string behind, not a shortened path that could name some other file.
  EXPECT_STREQ(out, "");
  // The longest result that fits: 245 letters, one slash and the 9 characters of VOXAM.COM make
  // 255, with the terminating null after them.
  std::string fits(255 - 10, 'd');
  ASSERT_TRUE(image_path_beside((fits + "/x").c_str(), out));
  EXPECT_EQ(std::strlen(out), 255u);
}

TEST(locate_image, the_argument_is_taken_unchanged) {
  locate_image("C:\\MODKIT\\VOXAM.COM", "vadizozo");
  EXPECT_STREQ(filename, "C:\\MODKIT\\VOXAM.COM");
}

TEST(locate_image, without_argument_uses_the_programs_own_directory) {
  // The system's own path wins over a bare argv[0].
  fs::path own = fs::read_symlink("/proc/self/exe");
  const fs::path beside = own.parent_path() / "VOXAM.COM";
  // The test needs a file beside its own binary. It creates one only if none is there, and removes
  // only what it created, so an image already in the build directory survives.
  const bool made = !fs::exists(beside);
  if (made) write_file(beside.string(), make_image({}));
  // This argv[0] has no directory part, so a path built from it would be the bare VOXAM.COM. The
  // absolute path expected below can only come from the system's own answer.
  locate_image(nullptr, "no-such-name");
  EXPECT_EQ(std::string(filename), beside.string());
  // Reached even after a mismatch above, because EXPECT_EQ, unlike ASSERT_EQ, does not leave the
  // test.
  if (made) fs::remove(beside);
}

TEST(locate_image_death, a_path_too_long_is_refused) {
  std::string longer(256, 'p');
  EXPECT_EXIT(locate_image(longer.c_str(), "vadizozo"), testing::ExitedWithCode(exit_no_image),
              "Pfad zu lang \\(256 Zeichen, hoechstens 255\\)");
}

// ---------------------------------------------------------------- reading

const char usage[] =
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n"
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n"
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n"
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n";

// The iterator holds a descriptor on /proc/self/fd while it counts, and that one is counted too.
// The number is therefore only good for comparison with another call, where the extra one cancels
// out.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Writes the global path directly, without the length check of locate_image: snprintf cuts a
// longer path off at filename_size - 1 characters.
void set_filename(const std::string &path) {
  std::snprintf(filename, filename_size, "%s", path.c_str());
}

TEST(load_image, reads_up_to_the_buffer_and_closes_the_file) {
  TempDir d;
  // Empty, short and exactly full. Loading takes all three, although image_look would call the
  // first two too short: the size check here is only the upper bound.
  for (std::size_t n : {std::size_t{0}, std::size_t{100}, image_max}) {
    Bytes b = make_image({.size = n});
    write_file(d.file("VOXAM.COM"), b);
    fresh_state();
    set_filename(d.file("VOXAM.COM"));
    const std::size_t open_before = open_descriptors();
    load_image();
    EXPECT_EQ(len, static_cast<std::int16_t>(n));
    EXPECT_EQ(image_bytes(), b);
    EXPECT_EQ(open_descriptors(), open_before) << "the file was left open";
  }
}

TEST(load_image_death, missing_file_or_directory_gives_the_reason_and_the_usage_text) {
  TempDir d;
  // On Linux a directory can be opened for reading, so a successful open alone does not rule it
  // out. It still has to end with EISDIR and the same usage text as a missing file.
  const std::pair<std::string, int> cases[] = {{d.file("nothing"), ENOENT}, {d.path, EISDIR}};
  for (const auto &[path, err] : cases) {
    locate_image(path.c_str(), "vadizozo");
    // EXPECT_EXIT runs the statement in a child process, so the exit inside load_image does not
    // end the test program. StrEq compares the whole of stderr, so an additional or missing line
    // fails too.
    EXPECT_EXIT(load_image(), testing::ExitedWithCode(exit_no_image),
                testing::StrEq("VADIZOZO: " + path + ": " + std::strerror(err) + "\n" + usage));
  }
}

// A file that grows between the look at its type and the read is named
// with the size the read found, at every size the look may have seen.
int fstats_seen = 0;
off_t size_seen_first = 0;
// Stands in for fstat and falsifies the size in the first successful call only. Later calls report
// the true size, as if the file had grown in between.
int fstat_once_smaller(int fd, struct stat *st) {
  const int r = real_file_ops.fstat(fd, st);
  if (r == 0 && ++fstats_seen == 1) st->st_size = size_seen_first;
  return r;
}

TEST(load_image_death, a_file_that_grew_is_named_with_the_size_read) {
  TempDir d;
  write_file(d.file("grown"), Bytes(3000, 'x'));
  set_filename(d.file("grown"));
  // The true size is 3000 each time. The first look sees an empty file, one of ordinary size, or
  // one exactly at the limit of 2048; each passes a check for "at most 2048", so only the read can
  // discover the excess.
  for (off_t first : {off_t{0}, off_t{1800}, off_t{2048}}) {
    // The hook is installed inside the statement and so only in the child. The parent's file_ops
    // stays real and needs no restoring between rounds.
    EXPECT_EXIT(
        {
          fstats_seen = 0;
          size_seen_first = first;
          file_ops.fstat = fstat_once_smaller;
          load_image();
        },
        testing::ExitedWithCode(exit_no_image), "grown: 3000 Bytes, hoechstens 2048")
        << first;
  }
}

// The start's read failing after the open, as on a failing card: the
// message names the file, the step and the reason, exit 1, nothing is
// taken from a read cut short.
int fails_with = 0;
int failing_fstat(int, struct stat *) {
  errno = fails_with;
  return -1;
}
ssize_t failing_pread(int, void *, std::size_t, off_t) {
  errno = fails_with;
  return -1;
}
int pread_calls = 0;
// The first call hands over at most 100 bytes, which forces the reader to ask again; the second
// call then fails. A reader that took the short first piece for the end of the file would miss the
// error.
ssize_t pread_then_failing(int fd, void *buf, std::size_t n, off_t at) {
  if (++pread_calls > 1) return failing_pread(fd, buf, n, at);
  return real_file_ops.pread(fd, buf, n > 100 ? 100 : n, at);  // a first piece, then EIO
}

TEST(load_image_death, a_read_that_fails_after_the_open_names_the_step) {
  TempDir d;
  write_file(d.file("VOXAM.COM"), make_image({}));
  set_filename(d.file("VOXAM.COM"));
  // The lambdas capture nothing, so they convert to plain function pointers. Each one installs a
  // single fault and leaves the other operations real, which ties the expected message to that
  // step.
  struct Row {
    const char *what;
    void (*fail)();
    const char *said;
  } const rows[] = {
      {"fstat", [] { file_ops.fstat = failing_fstat; }, "VOXAM.COM: fstat: "},
      {"the first read", [] { file_ops.pread = failing_pread; }, "VOXAM.COM: Lesefehler: "},
      {"a later read", [] { pread_calls = 0; file_ops.pread = pread_then_failing; },
       "VOXAM.COM: Lesefehler: "},
  };
  for (const Row &row : rows)
    for (int err : {EIO, ENXIO}) {
      // The error number and the hook are both set in the child, so one row's fault cannot leak
      // into the next. The line break at the end of the expected text pins the reason to the end
      // of its line.
      EXPECT_EXIT(
          {
            fails_with = err;
            row.fail();
            load_image();
          },
          testing::ExitedWithCode(exit_no_image),
          testing::HasSubstr(std::string(row.said) + std::strerror(err) + "\n"))
          << row.what;
    }
}

TEST(load_image_death, a_file_longer_than_the_buffer_is_refused) {
  TempDir d;
  write_file(d.file("big"), Bytes(image_max + 1, 'x'));
  set_filename(d.file("big"));
  EXPECT_EXIT(load_image(), testing::ExitedWithCode(exit_no_image),
              "big: 2049 Bytes, hoechstens 2048");
}

// ---------------------------------------------------------------- saving

const Bytes old_bytes = make_image({});
const Bytes new_bytes = make_image({.hallo = "NEU.VOC", .modem = 0});

// Reads `path` as the start does, then saves the n bytes over it: 0 once
// saved, else the errno of the failure.
int replace_file(const char *path, const unsigned char *data, std::size_t n) {
  // The save compares the file with what was read at the start, so the state is reset and the file
  // read before replace_image is called.
  fresh_state();
  set_filename(path);
  // No errno is negative, so -1 tells a failed read from a failed save.
  if (read_image() != 0) return -1;
  const SaveOutcome o = replace_image(filename, data, n);
  return o.result == SaveResult::saved ? 0 : o.err;
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  // A directory is listed in no fixed order. Sorting goes by byte value, so capitals come before
  // small letters: VOXAM.COM before fill.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(replace_file, keeps_mode_and_leaves_no_temporary_file) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  ASSERT_EQ(replace_file(f.c_str(), new_bytes.data(), new_bytes.size()), 0);
  EXPECT_EQ(read_file(f), new_bytes);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
  // also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(d.path), std::vector<std::string>{"VOXAM.COM"});
}

TEST(replace_file, a_symbolic_link_stays_a_link_to_its_target) {
  TempDir d;
  fs::create_directory(d.file("real"));
  const std::string target = d.file("real/VOXAM.COM"), link = d.file("link.com");
  write_file(target, old_bytes);
  fs::create_symlink("real/VOXAM.COM", link);
  ASSERT_EQ(replace_file(link.c_str(), new_bytes.data(), new_bytes.size()), 0);
  // A save that renamed a new file over the given name would turn the link into a regular file and
  // leave the target with its old bytes.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/VOXAM.COM");
  EXPECT_EQ(read_file(target), new_bytes);
  EXPECT_EQ(names_in(d.file("real")), std::vector<std::string>{"VOXAM.COM"});
}

TEST(replace_file, hard_links_stay_one_file) {
  TempDir d;
  const std::string a = d.file("a.com"), b = d.file("b.com");
  write_file(a, old_bytes);
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  struct stat before {}, after {};
  ASSERT_EQ(stat(a.c_str(), &before), 0);
  ASSERT_EQ(replace_file(a.c_str(), new_bytes.data(), new_bytes.size()), 0);
  ASSERT_EQ(stat(a.c_str(), &after), 0);
  // The same inode and a link count of 2 show that the bytes were written into the existing file.
  // Renaming a new file over a.com would leave b.com alone with the old content.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(read_file(b), new_bytes);
}

TEST(replace_file, keeps_the_owner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  // User and group differ from root's and from each other, so a file created anew by root, or the
  // two ids swapped, would show.
  ASSERT_EQ(chown(f.c_str(), 4321, 4322), 0);
  ASSERT_EQ(replace_file(f.c_str(), new_bytes.data(), new_bytes.size()), 0);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(read_file(f), new_bytes);
}

// A small tmpfs of our own, for the faults a real file system gives.
struct TinyFs {
  // Declared first and so destroyed last: the destructor body below unmounts before TempDir cleans
  // up its directory.
  TempDir dir;
  bool mounted = false;
  std::string why;
  explicit TinyFs(const char *options) {
    if (geteuid() != 0) {
      why = "mounting a tmpfs needs root";
      return;
    }
    mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted) why = std::string("mount: ") + std::strerror(errno);
  }
  ~TinyFs() {
    // MNT_DETACH takes the mount out of the tree at once, even if something in it is still open.
    if (mounted) umount2(dir.path.c_str(), MNT_DETACH);
  }
};

TEST(replace_file, full_file_system_leaves_the_file_intact) {
  TinyFs tiny("size=64k");
  if (!tiny.mounted) GTEST_SKIP() << tiny.why;
  const std::string f = tiny.dir.file("VOXAM.COM");
  write_file(f, old_bytes);
  {
    // The inner block closes the stream before the save starts, so no filler data is still waiting
    // in its buffer.
    std::ofstream fill(tiny.dir.file("fill"), std::ios::binary);
    const std::string chunk(4096, 'f');
    // Writes until the stream reports failure, which is when the 64 KiB are used up.
    while (fill.write(chunk.data(), chunk.size())) {
    }
  }
  int err = replace_file(f.c_str(), new_bytes.data(), new_bytes.size());
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(read_file(f), old_bytes);
  EXPECT_EQ(names_in(tiny.dir.path), (std::vector<std::string>{"VOXAM.COM", "fill"}));
}

TEST(replace_file, a_place_that_cannot_be_written_leaves_the_file_intact) {
  // Root is not bound by permission bits, so for root the whole file system is made read-only.
  // Other users may not mount, but for them mode 0444 is enough.
  if (geteuid() == 0) {
    TinyFs tiny("size=64k");
    if (!tiny.mounted) GTEST_SKIP() << tiny.why;
    const std::string f = tiny.dir.file("VOXAM.COM");
    write_file(f, old_bytes);
    // Remounted only after the file has been written. Reading still works, so replace_file gets
    // past its read and fails in the save.
    ASSERT_EQ(mount("tmpfs", tiny.dir.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    EXPECT_EQ(replace_file(f.c_str(), new_bytes.data(), new_bytes.size()), EROFS);
    EXPECT_EQ(read_file(f), old_bytes);
    EXPECT_EQ(names_in(tiny.dir.path), std::vector<std::string>{"VOXAM.COM"});
  } else {
    TempDir d;
    const std::string f = d.file("VOXAM.COM");
    write_file(f, old_bytes);
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);
    // The directory stays writable here, so replacing the file by a rename would succeed. EACCES
    // shows that the file's own write permission is respected.
    EXPECT_EQ(replace_file(f.c_str(), new_bytes.data(), new_bytes.size()), EACCES);
    EXPECT_EQ(read_file(f), old_bytes);
  }
}

// ---------------------------------------------------------------- the ending

struct Ending {
  int code;
  std::string out, err;
};

// Each capture lasts until its text is fetched. Both streams are fetched after end_run has
// returned, so the two texts are complete and kept apart.
Ending run_ending(bool save) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = end_run(save);
  std::string out = testing::internal::GetCapturedStdout();
  return {code, out, testing::internal::GetCapturedStderr()};
}

std::string closing(const std::string &path) {
  return "VoxAm Konfiguration [ " + path + " ] abgeschlossen\n\n";
}

TEST(end_run, save_writes_the_encoded_image_then_both_lines) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  load_file(f);
  settings.plus = 0;
  Ending e = run_ending(true);
  EXPECT_EQ(e.code, exit_ok);
  EXPECT_EQ(e.out, std::string("Aenderungen gespeichert.\n\n") + closing(f));
  EXPECT_EQ(e.err, "");
  // Starts from the old bytes and changes two places, so the comparison also proves that encoding
  // left every other byte as it was.
  Bytes expected = old_bytes;
  expected[324] = 0;
  expected[318] = 'q';  // answer mode 1 writes q over the model's 1
  EXPECT_EQ(read_file(f), expected);
}

TEST(end_run, quit_writes_only_the_closing_line_and_not_the_file) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  load_file(f);
  // An edit that is never saved: had quitting written the settings, the file would differ from
  // old_bytes.
  std::memcpy(settings.hallo_file, "EDITED", 6);
  struct stat before {};
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  Ending e = run_ending(false);
  EXPECT_EQ(e.code, exit_ok);
  EXPECT_EQ(e.out, closing(f));
  struct stat after {};
  ASSERT_EQ(stat(f.c_str(), &after), 0);
  EXPECT_EQ(read_file(f), old_bytes);
  // Equal bytes alone would not reveal a rewrite with the same content; the modification time,
  // down to the nanosecond, does.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(end_run, a_name_that_is_no_longer_the_file_read_is_left_alone) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, old_bytes);
  load_file(f);
  fs::remove(f);
  fs::create_directory(f);  // the name now is a directory
  Ending e = run_ending(true);
  EXPECT_EQ(e.code, exit_save_failed);
  // After a failed save even the closing line is left out; the only output is the message on
  // stderr.
  EXPECT_EQ(e.out, "");
  EXPECT_NE(e.err.find(f + ": Die Datei wurde seit dem Start veraendert"), std::string::npos)
      << e.err;
  EXPECT_TRUE(fs::is_directory(f));
  // No helper file may have been put into the directory that now bears the name.
  EXPECT_TRUE(fs::is_empty(f));
}

// What the check must see although the bytes alone would pass, or fail:
// each change, made between the read and the save, with what the save does.
TEST(end_run, the_check_sees_what_the_bytes_alone_would_not) {
  struct Change {
    const char *what;
    void (*make)(const TempDir &d);
    bool refused;
  };
  const Change changes[] = {
      {"the link re-pointed to an identical copy",
       [](const TempDir &d) {
         write_file(d.file("COPY.COM"), old_bytes);
         // Removes the link itself, not REAL.COM behind it. The name then leads to another file
         // with the same bytes, which a comparison of content alone would accept.
         fs::remove(d.file("VOXAM.COM"));
         fs::create_symlink("COPY.COM", d.file("VOXAM.COM"));
       },
       true},
      {"the file cut to a prefix of itself",
       [](const TempDir &d) { fs::resize_file(d.file("REAL.COM"), old_bytes.size() - 1); }, true},
      {"the file grown by a byte",
       [](const TempDir &d) {
         // The first old_bytes.size() bytes stay equal, so a check that reads only as many bytes
         // as were loaded would not notice the one added.
         Bytes more = old_bytes;
         more.push_back(0);
         write_file(d.file("REAL.COM"), more);
       },
       true},
      {"nothing but its time stamp",
       [](const TempDir &d) {
         // A changed time with unchanged content is no reason to refuse, so the check must not go
         // by the time stamp.
         fs::last_write_time(d.file("REAL.COM"),
                             fs::file_time_type::clock::now() + std::chrono::hours(1));
       },
       false},
  };
  for (const Change &c : changes) {
    TempDir d;
    write_file(d.file("REAL.COM"), old_bytes);
    // The image is loaded through a link, so a row can change either the name (re-point the link)
    // or the file behind it.
    fs::create_symlink("REAL.COM", d.file("VOXAM.COM"));
    load_file(d.file("VOXAM.COM"));
    settings.plus = 0;  // an edit, so that a save shows in the bytes
    c.make(d);
    const Ending e = run_ending(true);
    EXPECT_EQ(e.code, c.refused ? exit_save_failed : exit_ok) << c.what << ": " << e.err;
    // The test counts on image_bytes already holding the edit when the save is refused. Otherwise
    // the identical copy in the first row, still with its old byte 324, would look as if it had
    // been written.
    const bool written = read_file(d.file("VOXAM.COM")) == image_bytes();
    EXPECT_EQ(written, !c.refused) << c.what;
    if (c.refused) {
      EXPECT_NE(e.err.find("seit dem Start veraendert"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
