// The save's lock as a user meets it: the bound --wait gives it, and the
// holder a refusal names, from /proc/locks and the holder's command name.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/command_line.hpp"
#include "image/file_ops.hpp"
#include "image/lock_holder.hpp"
#include "support.hpp"

namespace {

TEST(wait_option, takes_seconds_with_up_to_three_decimals_up_to_a_day) {
  struct Row {
    const char *text;
    int ms;
  } const taken[] = {
      {"0", 0},        {"5", 5000},   {"0.5", 500}, {".25", 250},        {"60", 60000},
      {"1.001", 1001}, {"007", 7000}, {"2.", 2000}, {"86400", 86400000}, {"86400.000", 86400000}};
  for (const Row &r : taken) {
    const CommandLine cl = parsed({"--wait", r.text, "--set", "beep=off", "F"});
    EXPECT_EQ(cl.mode, RunMode::set) << r.text << ": " << cl.error;
    EXPECT_EQ(cl.wait_ms, r.ms) << r.text;
    EXPECT_EQ(parsed({("--wait=" + std::string(r.text)).c_str(), "F"}).wait_ms, r.ms) << r.text;
  }
  for (const char *bad : {"", ".", "-1", "1e3", "5s", "1.0001", "86400.001", "86401", "0x10",
                          "1..2", " 5", "99999999999999999999"}) {
    const CommandLine cl = parsed({"--wait", bad, "--set", "beep=off", "F"});
    EXPECT_EQ(cl.mode, RunMode::error) << "'" << bad << "'";
    EXPECT_NE(std::strstr(cl.error, "--wait braucht SEKUNDEN"), nullptr) << cl.error;
  }
  EXPECT_EQ(parsed({"--set", "beep=off", "F"}).wait_ms, -1) << "not given: the default";
  EXPECT_EQ(parsed({"--set", "beep=off", "--wait"}).mode, RunMode::error) << "no value";
}

const dev_t disk = makedev(0xfe, 0);

TEST(lock_holder, a_line_of_proc_locks_names_only_a_flock_holder_of_that_file) {
  struct Row {
    const char *line;
    dev_t dev;
    ino_t ino;
    int pid;
  } const rows[] = {
      {"1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953627 0 EOF", disk, 10953627, 1234},
      {"5: FLOCK  ADVISORY  READ 77 fe:00:10953627 0 EOF", disk, 10953627, 77},
      {"1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953627 0 EOF", disk, 10953628, 0},
      {"1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953627 0 EOF", makedev(0xfe, 1), 10953627, 0},
      {"7: FLOCK  ADVISORY  WRITE 42 103:2a:9 0 EOF", makedev(0x103, 0x2a), 9, 42},
      {"8: FLOCK  ADVISORY  WRITE 42 00:2f:9 0 EOF", makedev(0, 0x2f), 9, 42},
      {"1: -> FLOCK  ADVISORY  WRITE 99 fe:00:10953627 0 EOF", disk, 10953627, 0},
      {"2: POSIX  ADVISORY  WRITE 1234 fe:00:10953627 0 EOF", disk, 10953627, 0},
      {"3: OFDLCK ADVISORY  WRITE -1 fe:00:10953627 0 EOF", disk, 10953627, 0},
      {"4: FLOCK  ADVISORY  WRITE 0 fe:00:10953627 0 EOF", disk, 10953627, 0},
      {"4: FLOCK  ADVISORY  WRITE 1234 <none>:0 0 EOF", disk, 10953627, 0},
      // a number is all digits: a sign or a tail makes the word no number
      {"1: FLOCK  ADVISORY  WRITE 1234x fe:00:10953627 0 EOF", disk, 10953627, 0},
      {"1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953627x 0 EOF", disk, 10953627, 0},
      {"8: FLOCK  ADVISORY  WRITE 42 -0:2f:9 0 EOF", makedev(0, 0x2f), 9, 0},
      {"8: FLOCK  ADVISORY  WRITE 42 00:2f:-9 0 EOF", makedev(0, 0x2f), static_cast<ino_t>(-9), 0},
      {"8: FLOCK  ADVISORY  WRITE 2147483648 00:2f:9 0 EOF", makedev(0, 0x2f), 9, 0},
      {"8: FLOCK  ADVISORY  WRITE 2147483647 00:2f:9 0 EOF", makedev(0, 0x2f), 9, 2147483647},
      {"", disk, 10953627, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(flock_holder_in(r.line, r.dev, r.ino), r.pid) << r.line;
}

// Cut anywhere, a line names its holder only once its whole file word is
// there: a cut inode number is another file.
TEST(lock_holder, a_line_cut_at_any_point_names_nobody_until_its_file_is_whole) {
  const std::string line = "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953627 0 EOF";
  const std::size_t whole = line.find(" 0 EOF");
  for (std::size_t n = 0; n <= line.size(); ++n)
    EXPECT_EQ(flock_holder_in(std::string_view(line).substr(0, n), disk, 10953627),
              n >= whole ? 1234 : 0)
        << n;
}

// /proc/locks as the kernel may write it with many locks: the holder's
// line after one longer than any buffer, of each length around the
// reader's 8 KiB, is still found; so is it after many short lines.
std::string fake_locks;

int open_fake_locks(int dir, const char *path, int flags, mode_t mode) {
  return real_file_ops.openat(dir, std::strcmp(path, "/proc/locks") == 0 ? fake_locks.c_str() : path,
                              flags, mode);
}

TEST(lock_holder, the_holder_is_found_after_lines_of_any_length) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, Bytes(10, 0));
  fake_locks = d.file("locks");
  const int fd = open(f.c_str(), O_RDONLY);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  char line[128];
  std::snprintf(line, sizeof line, "9: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n",
                static_cast<int>(getpid()), major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string many;
  for (int k = 0; k < 400; ++k) many += "1: POSIX  ADVISORY  WRITE 77 fe:00:1 0 EOF\n";
  std::vector<std::string> befores = {"", many};
  for (std::size_t n = 8185; n <= 8200; ++n) befores.push_back(std::string(n, 'x') + "\n");
  befores.push_back(std::string(20000, 'y') + "\n" + many);
  for (const std::string &before : befores) {
    const std::string text = before + line;
    write_file(fake_locks, Bytes(text.begin(), text.end()));
    file_ops.openat = open_fake_locks;
    const LockHolder h = lock_holder_of(fd);
    file_ops = real_file_ops;
    EXPECT_EQ(h.pid, getpid()) << before.size() << " bytes before";
    EXPECT_TRUE(h.ours) << before.size() << " bytes before";
  }
  close(fd);
}

// A child holds the flock under a command name; the parent looks it up.
LockHolder holder_named(const char *comm) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, Bytes(10, 0));
  int ready[2];
  if (pipe(ready) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    if (comm) prctl(PR_SET_NAME, comm);
    const int fd = open(f.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  (void)!read(ready[0], &c, 1);
  const int fd = open(f.c_str(), O_RDONLY);
  LockHolder h = lock_holder_of(fd);
  close(fd);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(h.pid, child);
  return h;
}

TEST(lock_holder, another_program_is_named_by_its_command_another_instance_as_one) {
  const LockHolder other = holder_named("holder");
  EXPECT_STREQ(other.comm, "holder");
  EXPECT_FALSE(other.ours);
  const LockHolder same = holder_named(nullptr);  // our own command name
  EXPECT_TRUE(same.ours) << same.comm;
}

// Another instance is one whose whole command name is ours: a name that
// shares its first letters, all but its last, or has one letter more or
// less is another program.
TEST(lock_holder, only_the_whole_command_name_makes_another_instance) {
  char ours[16] = {};
  prctl(PR_GET_NAME, ours);
  const std::string name = ours;
  ASSERT_GE(name.size(), 5u) << name;
  std::string other_last = name;
  other_last.back() = other_last.back() == 'x' ? 'y' : 'x';
  const std::string others[] = {name.substr(0, 4), name.substr(0, 4) + "other", other_last,
                                name.substr(0, name.size() - 1), (name + "x").substr(0, 15),
                                "x" + name.substr(1)};
  for (const std::string &other : others) {
    if (other == name) continue;  // a name of 15 letters plus one is cut back to itself
    const LockHolder h = holder_named(other.c_str());
    EXPECT_STREQ(h.comm, other.c_str());
    EXPECT_FALSE(h.ours) << other << " against " << name;
  }
  EXPECT_TRUE(holder_named(ours).ours) << name;
}

}  // namespace
