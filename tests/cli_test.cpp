// The real program at its start, where no terminal is needed yet: finding
// the image, refusing what it must not edit, and the exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support.hpp"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// Runs `command` through the shell with standard input from /dev/null.
Outcome run(const TempDir &d, const std::string &command) {
  const std::string full = command + " </dev/null >" + d.file("out") + " 2>" + d.file("err");
  int status = std::system(full.c_str());
  auto text = [](const std::string &path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(d.file("out")), text(d.file("err"))};
}

const std::string program = VADIZOZO_BIN;

const char usage[] =
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n"
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n"
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n"
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n";

TEST(program_start, missing_image_or_directory_gives_usage_and_exit_1) {
  TempDir d;
  for (const std::string &arg : {d.file("nothing.com"), d.path}) {
    Outcome r = run(d, program + " " + arg);
    EXPECT_EQ(r.code, 1) << arg;
    EXPECT_EQ(r.err, usage) << arg;
    EXPECT_EQ(r.out, "") << arg;
  }
}

TEST(program_start, oversized_image_is_refused_and_untouched) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  const Bytes big(3000, 'z');
  write_file(f, big);
  Outcome r = run(d, program + " " + f);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(f + ": 3000 Bytes, hoechstens 2048"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(f), big);
}

TEST(program_start, a_path_over_255_characters_is_refused) {
  TempDir d;
  Outcome r = run(d, program + " /" + std::string(300, 'x'));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Pfad zu lang (301 Zeichen, hoechstens 255)"), std::string::npos) << r.err;
}

TEST(program_start, no_terminal_gives_exit_3_and_leaves_the_file) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  const Bytes image = make_image({});
  write_file(f, image);
  struct stat before {};
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  Outcome r = run(d, program + " " + f);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("muessen ein Terminal sein"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  struct stat after {};
  ASSERT_EQ(stat(f.c_str(), &after), 0);
  EXPECT_EQ(read_file(f), image);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Without an argument the image beside the executable is used, also when the
// program is found through PATH and argv[0] is a bare name. Reaching the
// terminal check (exit 3) shows the image was found and read.
TEST(program_start, finds_the_image_beside_its_own_executable) {
  TempDir d;
  fs::create_directory(d.file("bin"));
  fs::copy_file(program, d.file("bin/vadizozo"));
  fs::permissions(d.file("bin/vadizozo"), fs::perms::owner_all);
  const std::string from_path = "cd / && PATH=" + d.file("bin") + ":$PATH vadizozo";
  EXPECT_EQ(run(d, from_path).code, 1);  // no image there yet
  write_file(d.file("bin/VOXAM.COM"), make_image({}));
  EXPECT_EQ(run(d, from_path).code, 3);
  EXPECT_EQ(run(d, "cd / && " + d.file("bin/vadizozo")).code, 3);
}

// A name made to retitle the terminal, break the line and send a C1 CSI:
// the message shows it with visible escapes, and no control byte goes out.
TEST(program_start, a_hostile_file_name_is_shown_escaped) {
  TempDir d;
  const std::string name = "a\x1b]0;owned\x07\n\xc2\x9b" "2J.com";
  ASSERT_EQ(mkfifo(d.file(name.c_str()).c_str(), 0600), 0);
  Outcome r = run(d, program + " '" + d.file(name.c_str()) + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("/a\\033]0;owned\\007\\012\\x9b2J.com: keine regulaere Datei"),
            std::string::npos)
      << r.err;
  for (unsigned char c : r.err)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "control byte " << int(c);
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos);
}

}  // namespace
