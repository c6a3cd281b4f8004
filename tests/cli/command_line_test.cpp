// The real program at its start, where no terminal is needed yet: finding
// the image, refusing what it must not edit, and the exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/command_line.hpp"
#include "support.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace {

// What one run left behind: the exit code, or -1 where the shell was ended by a signal, and
// everything written to the two streams.
struct Outcome {
  int code;
  std::string out, err;
};

// Runs `command` through the shell with standard input from /dev/null, in
// a session of its own: without a controlling terminal, so that the form
// is never drawn on the terminal of whoever runs the tests.
Outcome run(const TempDir &d, const std::string &command) {
  // The redirections bind to the last command of the string alone: in "cd X && prog" they belong
  // to prog and are opened after the cd, so the paths in them must be absolute. They go in
  // unquoted.
  const std::string full = command + " </dev/null >" + d.file("out") + " 2>" + d.file("err");
  const pid_t pid = fork();
  // setsid fails for the leader of a process group; a freshly forked child is none, so here it
  // gets its new session.
  if (pid == 0) {
    setsid();
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char *>(nullptr));
    // Reached only where the shell could not be started. _exit, not exit, so that the child
    // neither flushes stdio buffers copied from the test nor runs its exit handlers.
    _exit(127);
  }
  int status = 0;
  // The files are read only after the shell has ended, when its output is complete.
  waitpid(pid, &status, 0);
  auto text = [](const std::string &path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
  };
  // -1 is no exit code a process can give, so a shell killed by a signal never matches an expected
  // code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(d.file("out")), text(d.file("err"))};
}

const std::string program = VADIZOZO_BIN;
// Only the beginning of the message: the system's reason follows it. The whole text is compared in
// no_controlling_terminal_gives_exit_3_and_leaves_the_file.
const std::string no_terminal = "VADIZOZO: Kein steuerndes Terminal (/dev/tty: ";

const char usage[] =
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n"
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n"
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n"
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n";

// The program copied to d/bin, run from d/work, without a controlling
// terminal: exit 3 means the image was found and read (the terminal check
// comes next).
struct StartCase {
  const char *what;
  // A link target is stored as written and so resolves from the link's own directory:
  // "../gone.com" in bin means gone.com in d, which no case creates.
  std::vector<std::pair<const char *, const char *>> files;  // path in d, "file"/"dir"/link target
  // Spliced into the shell command, so quoting works here: '' passes one empty argument.
  std::string args;
  int code;
  std::string out;  // expected exactly; "*" for anything beginning with "Aufruf:"
  std::string err;  // expected exactly, with {d} for the directory
};

// Each replacement is followed by a search from the start, which ends because the directory's path
// holds no "{d}" itself. With /tmp/x, "{d}/bin" becomes "/tmp/x/bin".
std::string with_dir(std::string text, const std::string &dir) {
  for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// The expected text comes from the function itself, linked into the test, so a new wording needs
// no change here. gtest allows one capture of stdout at a time: each must be fetched before the
// next begins.
std::string short_usage() {
  testing::internal::CaptureStdout();
  print_short_usage(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string help_text() {
  testing::internal::CaptureStdout();
  print_help(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(program_start, finding_the_file_and_the_command_line) {
  const std::string none = std::strerror(ENOENT), dir = std::strerror(EISDIR);
  testing::internal::CaptureStdout();
  print_version();
  const std::string version = testing::internal::GetCapturedStdout();
  // Checked on its own because the --version cases below compare the program with print_version,
  // and would agree on a wrong first line too.
  ASSERT_EQ(version.substr(0, version.find('\n') + 1),
            std::string("vadizozo ") + VADIZOZO_VERSION + "\n");  // its first line as ever
  // The messages show the search order: the program's directory first, then the current one. The
  // capital name is reported even where it is missing, the lower case one in bin where it exists
  // but is a directory. In the current directory a link is refused even when it leads to a good
  // image, as "no link taken here" shows.
  const StartCase cases[] = {
      {"beside the program", {{"bin/VOXAM.COM", "file"}}, "", 3, "", "*"},
      {"in the current directory", {{"work/VOXAM.COM", "file"}}, "", 3, "", "*"},
      {"lower case beside", {{"bin/voxam.com", "file"}}, "", 3, "", "*"},
      {"lower case here", {{"work/voxam.com", "file"}}, "", 3, "", "*"},
      {"in neither", {}, "", 1, "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + none + "\nVADIZOZO: VOXAM.COM: " + none + "\n" + usage},
      {"a directory does not end the search", {{"bin/VOXAM.COM", "dir"}, {"bin/voxam.com", "file"}},
       "", 3, "", "*"},
      {"a directory in another case is passed over",
       {{"bin/VoxAm.Com", "dir"}, {"bin/voxam.com", "file"}}, "", 3, "", "*"},
      {"a dangling link beside, the file here",
       {{"bin/VOXAM.COM", "../gone.com"}, {"work/VOXAM.COM", "file"}}, "", 3, "", "*"},
      {"a directory here in another case, a file in a third",
       {{"work/VOXAM.Com", "dir"}, {"work/voxam.com", "file"}}, "", 3, "", "*"},
      {"each name tried with its reason",
       {{"bin/VOXAM.COM", "../gone.com"}, {"bin/voxam.com", "dir"}, {"work/VOXAM.COM", "/dev/null"}},
       "", 1, "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + none + "\nVADIZOZO: {d}/bin/voxam.com: " + dir +
           "\nVADIZOZO: VOXAM.COM: symbolischer Verweis, im aktuellen Verzeichnis nicht"
           " genommen\n" + usage},
      {"an empty path", {}, "''", 1, "", "VADIZOZO: \"\": " + none + "\n" + usage},
      {"--set without a file", {{"work/VOXAM.COM", "file"}}, "--set beep=off", 1, "",
       "VADIZOZO: --set braucht eine DATEI: ohne sie wird keine Datei geschrieben\n" +
           short_usage()},
      {"an option after the file", {{"work/A.COM", "file"}}, "A.COM --set beep=off", 1, "",
       "VADIZOZO: Optionen stehen vor der DATEI (oder -- vor ihr): --set\n" + short_usage()},
      {"an option after the file with --print", {{"work/A.COM", "file"}}, "--print A.COM --force",
       1, "", "VADIZOZO: Optionen stehen vor der DATEI (oder -- vor ihr): --force\n" + short_usage()},
      {"after --, option words are further arguments", {{"work/A.COM", "file"}},
       "-- A.COM --set", 3, "", "*"},
      {"no link taken here", {{"other.com", "file"}, {"work/VOXAM.COM", "../other.com"}}, "", 1,
       "",
       "VADIZOZO: {d}/bin/VOXAM.COM: " + none +
           "\nVADIZOZO: VOXAM.COM: symbolischer Verweis, im aktuellen Verzeichnis nicht"
           " genommen\n" + usage},
      {"a missing path", {}, "nothing.com", 1, "", "VADIZOZO: nothing.com: " + none + "\n" + usage},
      {"a directory", {{"work/sub", "dir"}}, "sub", 1, "", "VADIZOZO: sub: " + dir + "\n" + usage},
      {"--help", {}, "--help", 0, help_text(), ""},
      {"-h", {}, "-h", 0, help_text(), ""},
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
    // A new directory for each case, so that no image of an earlier one can be found.
    TempDir d;
    fs::create_directory(d.file("bin"));
    fs::create_directory(d.file("work"));
    // The search begins beside the executable, so a copy is run: that puts the directory under the
    // test's control.
    fs::copy_file(program, d.file("bin/vadizozo"));
    fs::permissions(d.file("bin/vadizozo"), fs::perms::owner_all);
    // Created in the order listed; bin and work already stand, so an entry needs no parent of its
    // own.
    for (const auto &[path, kind] : c.files) {
      if (std::string(kind) == "file") write_file(d.file(path), make_image({}));
      else if (std::string(kind) == "dir") fs::create_directory(d.file(path));
      else fs::create_symlink(kind, d.file(path));
    }
    // The cd happens in the child shell and leaves the test's own directory alone. The program is
    // called by a relative path, yet its messages are expected to name bin by its full path.
    Outcome r = run(d, "cd " + d.file("work") + " && ../bin/vadizozo " + c.args);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    if (c.out == "*") EXPECT_EQ(r.out, short_usage()) << c.what;
    else EXPECT_EQ(r.out, c.out) << c.what;
    // Found at position 0 means that the message begins with it and that nothing was reported
    // before the terminal check.
    if (c.err == "*") EXPECT_EQ(r.err.find(no_terminal), 0u) << c.what << ": " << r.err;
    else EXPECT_EQ(r.err, with_dir(c.err, d.path)) << c.what;
  }
}

TEST(program_start, a_file_that_cannot_be_read_says_why) {
  // Root reads a file whatever its mode, so the refusal shows only under another user, and only
  // root can switch to one.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  // The other user must be able to pass through the directory: otherwise the same EACCES would
  // come from the directory and say nothing about the file's mode.
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  // The shell opens out and err as root before setpriv changes the user, so the output is captured
  // though that user may not write in the directory.
  Outcome r = run(d, "setpriv --reuid=65534 --regid=65534 --clear-groups " + program + " " + f);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "VADIZOZO: " + f + ": " + std::strerror(EACCES) + "\n" + usage);
}

TEST(program_start, a_write_error_on_standard_output_is_said) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  // Every write to /dev/full fails with ENOSPC. Output to something other than a terminal is
  // buffered, so for short texts the error appears only when the buffer is flushed, and the
  // program must look for it then.
  for (const char *args : {" --print ", " --help ", " --version "}) {
    // Not through run(): it appends a redirection of standard output of its own, and the later one
    // would win over /dev/full.
    const std::string command = program + args + f + " >/dev/full 2>" + d.file("err");
    const int status = std::system(command.c_str());
    const Bytes err = read_file(d.file("err"));
    EXPECT_EQ(WEXITSTATUS(status), 1) << args;
    EXPECT_EQ(std::string(err.begin(), err.end()),
              std::string("VADIZOZO: Schreibfehler: ") + std::strerror(ENOSPC) + "\n")
        << args;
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
  // The slash and 300 letters make the 301 characters the message counts.
  Outcome r = run(d, program + " /" + std::string(300, 'x'));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Pfad zu lang (301 Zeichen, hoechstens 255)"), std::string::npos) << r.err;
}

TEST(program_start, no_controlling_terminal_gives_exit_3_and_leaves_the_file) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  const Bytes image = make_image({});
  write_file(f, image);
  struct stat before {};
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  Outcome r = run(d, program + " " + f);
  EXPECT_EQ(r.code, 3);
  // In a session without a controlling terminal, opening /dev/tty fails with ENXIO, which gives
  // the reason in the brackets.
  EXPECT_EQ(r.err, no_terminal + std::strerror(ENXIO) +
                       "); das Formular braucht eines.\n Ueber ssh: ssh -t; als anderer"
                       " Benutzer: su --pty oder sudo; ohne Formular: --print, --set, --load.\n");
  EXPECT_EQ(r.out, "");
  struct stat after {};
  ASSERT_EQ(stat(f.c_str(), &after), 0);
  EXPECT_EQ(read_file(f), image);
  // A rewrite within the same second would still show in the nanoseconds.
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
  // The cd to / keeps the current directory from supplying an image. $PATH is expanded by the
  // child's shell and keeps the system's commands within reach.
  const std::string from_path = "cd / && PATH=" + d.file("bin") + ":$PATH vadizozo";
  // This run makes the next one count: it shows that exit 3 there comes from the image just
  // written, not from one found elsewhere.
  EXPECT_EQ(run(d, from_path).code, 1);  // no image there yet
  write_file(d.file("bin/VOXAM.COM"), make_image({}));
  EXPECT_EQ(run(d, from_path).code, 3);
  EXPECT_EQ(run(d, "cd / && " + d.file("bin/vadizozo")).code, 3);
}

// A name made to retitle the terminal, break the line and send a C1 CSI:
// the message shows it with visible escapes, and no control byte goes out.
TEST(program_start, a_hostile_file_name_is_shown_escaped) {
  TempDir d;
  // The literal is split after \x9b because a hex escape takes every hex digit that follows, and
  // would swallow the 2.
  const std::string name = "a\x1b]0;owned\x07\n\xc2\x9b" "2J.com";
  // A FIFO is no regular file, so the name is sure to appear in a refusal. A plain blocking open
  // for reading would wait here for a writer.
  ASSERT_EQ(mkfifo(d.file(name.c_str()).c_str(), 0600), 0);
  // In single quotes the shell passes every byte on, the line break too; the name holds no single
  // quote.
  Outcome r = run(d, program + " '" + d.file(name.c_str()) + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("/a\\033]0;owned\\007\\012\\x9b2J.com: keine regulaere Datei"),
            std::string::npos)
      << r.err;
  // Read as unsigned, so that bytes from 0x80 up are not negative. The line break is allowed
  // because messages end in one; the name's own is covered by the escaped text above. C1 controls
  // in UTF-8 pass this loop, hence the check after it.
  for (unsigned char c : r.err)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "control byte " << int(c);
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos);
}

// --print and --set on the real program, standard input and output not a
// terminal.
TEST(script_mode, print_writes_the_13_lines_and_changes_nothing) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  // Code page 437 bytes: 0x9A is Ü and 0xE1 is ß, expected below as UTF-8. The command holds one
  // backslash, printed doubled, and a BEL, printed as \x07.
  const Bytes image = make_image({.hallo = "GR\x9a\xe1.VOC", .weiter_cmd = "DT\\*\x07"});
  write_file(f, image);
  struct stat before {};
  ASSERT_EQ(stat(f.c_str(), &before), 0);
  // The C locale shows that the UTF-8 output does not depend on the user's settings.
  Outcome r = run(d, "LANG=C LC_ALL=C " + program + " --print " + f);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "modem=plus\nanswer_mode=forward\ngreeting_file=GR\xc3\x9c\xc3\x9f.VOC\n"
            "forward_file=WEITER.VOC\nbeep=on\nfreq1=800\nfreq2=1200\nbeep_duration=1\n"
            "forward_by=exchange\nforward_cmd=DT\\\\*\\x07\nhangup_cmd=H0\n"
            "forward_delay=1.48\nfunction_key=F2\n");
  struct stat after {};
  ASSERT_EQ(stat(f.c_str(), &after), 0);
  EXPECT_EQ(read_file(f), image);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(script_mode, set_saves_quietly_and_print_shows_it) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  // Both spellings, "--set x" and "--set=x", in one call; the quotes keep the comma value one
  // shell word.
  Outcome r = run(d, program + " --set freq1=900 --set=beep=off --set 'forward_cmd=DT1,S0=1' " + f);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // A second process reads the file again, so the values seen were really saved.
  Outcome p = run(d, program + " --print " + f);
  EXPECT_NE(p.out.find("\nbeep=off\nfreq1=900\n"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("\nforward_cmd=DT1,S0=1\n"), std::string::npos) << p.out;
}

TEST(script_mode, set_without_a_change_leaves_the_time_stamp) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), nullptr, 0), 0);
  // Access time, then modification time, 1000 seconds after the epoch: any write would move it to
  // the present.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
  // The image already holds both values; ON in capitals shows that the setting's value is
  // compared, not its spelling.
  Outcome r = run(d, program + " --set freq1=800 --set beep=ON " + f);
  EXPECT_EQ(r.code, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

TEST(script_mode, refusals_write_nothing) {
  // Each message is a part of the expected error. In the second case a valid setting stands before
  // a bad one: the unchanged file shows that settings are applied all together or not at all.
  const std::pair<std::string, std::string> cases[] = {
      {"--set freq1=2,5", "--set freq1: \"2,5\" ist keine Zahl"},
      {"--set freq1=900 --set beep=maybe", "--set beep: \"maybe\""},
      {"--set nosuch=1", "--set nosuch=1: unbekannte Einstellung"},
      {"--print --set beep=on", "--print und --set lassen sich nicht verbinden"},
      {"--load /dev/null --set beep=on", "--load und --set lassen sich nicht verbinden"},
      {"--print --load /dev/null", "--load und --print lassen sich nicht verbinden"},
      {"--load /dev/null --load=/dev/null", "--load nur einmal: /dev/null"},
      {"--load /nonexistent/list", "--load /nonexistent/list: "},
      {"--set beep=on", "ueberzaehliges Argument: extra"},
  };
  for (const auto &[args, message] : cases) {
    TempDir d;
    const std::string f = d.file("VOXAM.COM");
    const Bytes image = make_image({});
    write_file(f, image);
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
    // The one case that names "extra" in its message gets that word after the file. With --set a
    // further argument is refused, while the form ignores it.
    const bool extra = message.find("extra") != std::string::npos;
    Outcome r = run(d, program + " " + args + " " + f + (extra ? " extra" : ""));
    EXPECT_EQ(r.code, 1) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000) << args;
    EXPECT_EQ(read_file(f), image) << args;
  }
}

TEST(script_mode, a_failed_save_says_so_as_for_the_form) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  const Bytes image = make_image({});
  write_file(f, image);
  // The limit holds for the child shell and, through exec, for the program, not for the test.
  // Writing past it raises SIGXFSZ, which by default ends the process, so exit 2 with a message
  // needs that signal not to kill it. The captured error text falls under the same limit.
  Outcome r = run(d, "ulimit -f 1; exec " + program + " --set freq1=900 " + f);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(f + ": Speichern fehlgeschlagen: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Die Datei ist unveraendert."), std::string::npos) << r.err;
  EXPECT_EQ(read_file(f), image);
}

// --help names every setting that --print writes, so that a refusal's
// pointer to it is true; errors give the short usage alone.
TEST(program_start, help_names_every_setting_print_writes) {
  TempDir d;
  write_file(d.file("VOXAM.COM"), make_image({}));
  const Outcome printed = run(d, program + " --print " + d.file("VOXAM.COM"));
  const Outcome help = run(d, program + " --help");
  ASSERT_EQ(printed.code, 0);
  std::size_t names = 0;
  // Steps from line start to line start. The last line must end in a line break: npos + 1 is 0 and
  // would begin again.
  for (std::size_t at = 0; at < printed.out.size(); at = printed.out.find('\n', at) + 1) {
    const std::string name = printed.out.substr(at, printed.out.find('=', at) - at);
    // The space after the name keeps it from matching the start of a longer one.
    EXPECT_NE(help.out.find("\n  " + name + " "), std::string::npos) << name;
    ++names;
  }
  // Without the count, an empty output would pass the loop unchecked.
  EXPECT_EQ(names, 13u);
  // rfind from position 0 asks only whether the help begins with the short usage.
  EXPECT_EQ(help.out.rfind(short_usage(), 0), 0u);
  EXPECT_EQ(run(d, program + " --frobnicate").err.find("modem"), std::string::npos);
}

}  // namespace
