// The real program at its start, where no terminal is needed yet: finding
// the image, refusing what it must not edit, and the exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "command_line.hpp"
#include "support.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace {

// Starts the built binary through the shell and judges it from outside: run collects the exit code
// and both output streams into an Outcome, and the tests compare these with expected texts. The
// files a test needs must be in its temporary directory before run is called. With no terminal
// attached, exit 3 is as far as a good start gets, so it stands for an accepted image, while the
// refusals exit with 1.
struct Outcome {
  int code;
  std::string out, err;
};

// Runs `command` through the shell with standard input from /dev/null.
Outcome run(const TempDir &d, const std::string &command) {
  // In "cd X && program" the redirections belong to the program alone and are opened after the cd,
  // so d.file must give absolute paths.
  const std::string full = command + " </dev/null >" + d.file("out") + " 2>" + d.file("err");
  int status = std::system(full.c_str());
  auto text = [](const std::string &path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
  };
  // -1 matches no expected code; it stands for a shell that could not be started or was itself
  // killed. A program killed by a signal may show as 128 plus the signal number instead, as shells
  // report it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(d.file("out")), text(d.file("err"))};
}

// The path goes into shell commands unquoted, so it must hold no blanks or other characters
// special to the shell.
const std::string program = VADIZOZO_BIN;

const char usage[] =
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n"
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n"
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n"
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n";

// The program copied to d/bin, run from d/work, without a terminal: exit 3
// means the image was found and read (the terminal check comes next).
struct StartCase {
  const char *what;
  // A kind other than "file" and "dir" becomes the link's target as it stands, so "../other.com"
  // counts from the link's own directory.
  std::vector<std::pair<const char *, const char *>> files;  // path in d, "file"/"dir"/link target
  std::string args;
  int code;
  std::string out;  // expected exactly; "*" for anything beginning with "Aufruf:"
  // A "*" here asks only that the text contain the message about the missing terminal.
  std::string err;  // expected exactly, with {d} for the directory
};

// The search starts from the front again after each replacement, so dir must not contain "{d}"
// itself or the loop would not end.
std::string with_dir(std::string text, const std::string &dir) {
  for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// Takes the text from the function linked into the test, so the expected output follows its
// wording.
std::string short_usage() {
  testing::internal::CaptureStdout();
  print_short_usage(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(program_start, finding_the_file_and_the_command_line) {
  const std::string none = std::strerror(ENOENT), dir = std::strerror(EISDIR);
  const std::string version = std::string("vadizozo ") + VADIZOZO_VERSION + "\n";
  const StartCase cases[] = {
      {"beside the program", {{"bin/VOXAM.COM", "file"}}, "", 3, "", "*"},
      {"in the current directory", {{"work/VOXAM.COM", "file"}}, "", 3, "", "*"},
      {"lower case beside", {{"bin/voxam.com", "file"}}, "", 3, "", "*"},
      {"lower case here", {{"work/voxam.com", "file"}}, "", 3, "", "*"},
      {"in neither", {}, "", 1, "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + none + "\nVADIZOZO: VOXAM.COM: " + none + "\n" + usage},
      {"the exact name first", {{"bin/VOXAM.COM", "dir"}, {"bin/voxam.com", "file"}}, "", 1, "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + dir + "\n" + usage},
      {"then the first in byte order", {{"bin/VoxAm.Com", "dir"}, {"bin/voxam.com", "file"}}, "",
       1, "", "VADIZOZO: {d}/bin/VoxAm.Com: " + dir + "\n" + usage},
      {"no link taken here", {{"other.com", "file"}, {"work/VOXAM.COM", "../other.com"}}, "", 1,
       "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + none +
           "\nVADIZOZO: VOXAM.COM: symbolischer Verweis, im aktuellen Verzeichnis nicht"
           " genommen\n" + usage},
      {"a missing path", {}, "nothing.com", 1, "", "VADIZOZO: nothing.com: " + none + "\n" + usage},
      {"a directory", {{"work/sub", "dir"}}, "sub", 1, "", "VADIZOZO: sub: " + dir + "\n" + usage},
      {"--help", {}, "--help", 0, "*", ""},
      {"-h", {}, "-h", 0, "*", ""},
      {"--version", {}, "--version", 0, version, ""},
      {"-V", {}, "-V", 0, version, ""},
      {"-- then a path", {{"work/-odd.com", "file"}}, "-- -odd.com", 3, "", "*"},
      {"an unknown option", {}, "--frobnicate", 1, "",
       "VADIZOZO: unbekannte Option: --frobnicate\n" + short_usage()},
      {"a value for --help", {}, "--help=yes", 1, "",
       "VADIZOZO: die Option nimmt keinen Wert: --help=yes\n" + short_usage()},
      {"further arguments ignored", {{"work/A.COM", "file"}}, "A.COM B.COM", 3, "", "*"},
  };
  for (const StartCase &c : cases) {
    TempDir d;
    fs::create_directory(d.file("bin"));
    fs::create_directory(d.file("work"));
    // The copy makes d/bin the program's own directory, so a case decides what lies beside it.
    fs::copy_file(program, d.file("bin/vadizozo"));
    fs::permissions(d.file("bin/vadizozo"), fs::perms::owner_all);
    for (const auto &[path, kind] : c.files) {
      if (std::string(kind) == "file") write_file(d.file(path), make_image({}));
      else if (std::string(kind) == "dir") fs::create_directory(d.file(path));
      else fs::create_symlink(kind, d.file(path));
    }
    // The program is called as ../bin/vadizozo, yet the expected messages name {d}/bin: its
    // directory must be shown in full, not as it was typed.
    Outcome r = run(d, "cd " + d.file("work") + " && ../bin/vadizozo " + c.args);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    if (c.out == "*") EXPECT_EQ(r.out, short_usage()) << c.what;
    else EXPECT_EQ(r.out, c.out) << c.what;
    if (c.err == "*") EXPECT_NE(r.err.find("muessen ein Terminal sein"), std::string::npos) << c.what;
    else EXPECT_EQ(r.err, with_dir(c.err, d.path)) << c.what;
  }
}

TEST(program_start, a_file_that_cannot_be_read_says_why) {
  // Only root can switch to another user, and root itself would read the file in spite of mode
  // 0600.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  // The other user must be able to pass through the directory. Otherwise the same EACCES would
  // come from the path, and the test would pass without reaching the file's own mode.
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  Outcome r = run(d, "setpriv --reuid=65534 --regid=65534 --clear-groups " + program + " " + f);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "VADIZOZO: " + f + ": " + std::strerror(EACCES) + "\n" + usage);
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
  // The slash and 300 letters make the 301 characters of the message. No such file exists, so the
  // length must be reported before a missing file is.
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
  // Writing the same bytes again would pass the content check, but it would move the modification
  // time.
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
  // This failure gives the next result its meaning: the same command succeeds only once the image
  // lies beside the program.
  EXPECT_EQ(run(d, from_path).code, 1);  // no image there yet
  write_file(d.file("bin/VOXAM.COM"), make_image({}));
  EXPECT_EQ(run(d, from_path).code, 3);
  EXPECT_EQ(run(d, "cd / && " + d.file("bin/vadizozo")).code, 3);
}

// A name made to retitle the terminal, break the line and send a C1 CSI:
// the message shows it with visible escapes, and no control byte goes out.
TEST(program_start, a_hostile_file_name_is_shown_escaped) {
  TempDir d;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // 2 would become part of \x9b.
  const std::string name = "a\x1b]0;owned\x07\n\xc2\x9b" "2J.com";
  // A FIFO is no regular file, and a plain blocking open of it would wait for a writer, so the
  // refusal must come without such a wait.
  ASSERT_EQ(mkfifo(d.file(name.c_str()).c_str(), 0600), 0);
  Outcome r = run(d, program + " '" + d.file(name.c_str()) + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("/a\\033]0;owned\\007\\012\\x9b2J.com: keine regulaere Datei"),
            std::string::npos)
      << r.err;
  for (unsigned char c : r.err)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "control byte " << int(c);
  // The loop lets bytes from 0x80 up pass, as UTF-8 text needs them, so the two-byte form of the
  // C1 character is looked for separately.
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos);
}

}  // namespace
