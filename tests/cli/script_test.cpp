// --print and --set in the program itself: the round trip over any image,
// what a set value prints as once saved, and every kind of bad value.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "image/file_ops.hpp"
#include "image/image_lookup.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

namespace {

// The bytes an S without edits writes for `image`.
Bytes saved_unedited(const Bytes &image) {
  load(image);
  encode_settings();
  return image_bytes();
}

// Setting every printed line gives exactly what an S without edits gives.
void expect_round_trip(const Bytes &image, const std::string &what) {
  const Bytes want = saved_unedited(image);
  load(image);
  const std::vector<std::string> lines = printed();
  for (const std::string &line : lines) {
    char why[512] = {};
    ASSERT_TRUE(apply_setting(settings, line.c_str(), why, sizeof why))
        << what << ": " << line << ": " << why;
  }
  encode_settings();
  EXPECT_EQ(image_bytes(), want) << what;
}

Bytes random_image(std::mt19937 &rng) {
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
  Bytes b;
  if (pick(rng) < 3) {  // bytes of any kind and length
    b.resize(std::uniform_int_distribution<std::size_t>(0, image_max)(rng));
    for (auto &x : b) x = static_cast<unsigned char>(byte(rng));
    return b;
  }
  static char tone[15];
  std::snprintf(tone, sizeof tone, "%04d,%04d,%03d]", byte(rng) * 13, byte(rng) * 13, byte(rng));
  b = make_image({.tone = tone, .modem = static_cast<unsigned char>(byte(rng) % 3),
                  .delay = static_cast<unsigned char>(byte(rng)),
                  .fn_key = static_cast<unsigned char>(pick(rng) < 7 ? 59 + byte(rng) % 10 : byte(rng))});
  for (std::size_t off : {offset::hallo_file, offset::weiter_file, offset::weiter_cmd})
    for (int k = 0; k < 30; ++k)
      if (pick(rng) < 3) b[off + static_cast<std::size_t>(k)] = static_cast<unsigned char>(byte(rng));
  b[offset::answer_select] = "qs\x00\x01x"[pick(rng) % 5];
  b[offset::answer_class] = pick(rng) < 5 ? '6' : '0';
  return b;
}

TEST(script, printing_then_setting_every_line_changes_nothing_an_unedited_save_would_not) {
  std::mt19937 rng(20261222);
  for (int n = 0; n < 3000; ++n) expect_round_trip(random_image(rng), "random image " + std::to_string(n));
  const fs::path corpus = fs::path(VADIZOZO_SOURCE_DIR) / "fuzz/corpus/fuzz_image";
  for (const auto &e : fs::directory_iterator(corpus)) {
    Bytes b = read_file(e.path().string());
    if (b.size() > image_max) b.resize(image_max);
    expect_round_trip(b, e.path().filename().string());
  }
}

struct SetCase {
  ImageParts parts;
  const char *set;
  const char *printed;  // the line once saved and read again
};

TEST(script, a_set_value_prints_as_the_file_rounds_it) {
  const SetCase cases[] = {
      {{}, "freq1=200", "freq1=200"},
      {{}, "freq1=3300", "freq1=3300"},
      {{}, "freq1=800.4", "freq1=800"},
      {{}, "freq2= 1e3 ", "freq2=1000"},
      {{}, "beep_duration=0.1", "beep_duration=0.1"},
      {{}, "beep_duration=25.5", "beep_duration=25.5"},
      {{}, "beep_duration=1.25", "beep_duration=1.2"},
      {{}, "forward_delay=1", "forward_delay=0.99"},
      {{}, "forward_delay=0.1", "forward_delay=0.11"},
      {{}, "forward_delay=14", "forward_delay=13.96"},
      {{}, "beep=OFF", "beep=off"},
      {{}, "modem=Plain", "modem=plain"},
      {{.modem = 0}, "modem=plus", "modem=plus"},
      {{}, "answer_mode=voice-data-fax", "answer_mode=voice-data-fax"},
      {{}, "answer_mode=greeting", "answer_mode=greeting"},
      {{}, "forward_by=key", "forward_by=key"},
      {{}, "function_key=shift-f12", "function_key=Shift-F12"},
      {{}, "function_key=F11", "function_key=F11"},
      {{}, "greeting_file=Gr\xc3\xbc\xc3\x9f.VOC", "greeting_file=Gr\xc3\xbc\xc3\x9f.VOC"},
      {{}, "greeting_file=", "greeting_file="},
      {{}, "forward_cmd=DT**21,S0=1", "forward_cmd=DT**21,S0=1"},
      {{}, "hangup_cmd=a\\x07b\\\\c\\xFF", "hangup_cmd=a\\x07b\\\\c\\xFF"},
      {{}, "hangup_cmd=" "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", "hangup_cmd=HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"},
      // values only a damaged file holds, given back as they are
      {{.modem = 2}, "modem=2", "modem=2"},
      {{.fn_key = 200}, "function_key=200", "function_key=200"},
      {{.delay = 255}, "forward_delay=14.01", "forward_delay=14.01"},
      {{.delay = 0}, "forward_delay=0.00", "forward_delay=0.00"},
      {{.delay = 1}, "forward_delay=0.05", "forward_delay=0.05"},
      {{.delay = 254}, "forward_delay=13.96", "forward_delay=13.96"},
      {{.tone = "9999,0100,999]"}, "freq2=0100", "freq2=100"},
  };
  for (const SetCase &c : cases) {
    load(make_image(c.parts));
    char why[512] = {};
    ASSERT_TRUE(apply_setting(settings, c.set, why, sizeof why)) << c.set << ": " << why;
    encode_settings();
    const Bytes saved = image_bytes();
    load(saved);
    const std::string name(c.set, std::strchr(c.set, '=') - c.set);
    std::string line;
    for (const std::string &l : printed())
      if (l.compare(0, name.size() + 1, name + "=") == 0) line = l;
    EXPECT_EQ(line, c.printed) << c.set;
  }
}

struct BadCase {
  ImageParts parts;
  const char *set;
  const char *named;  // what the message must name
};

TEST(script, a_bad_value_is_refused_naming_the_setting_and_changes_nothing) {
  const std::string long_name(51, 'n'), long_hangup(33, 'h');
  const std::string too_long_name = "greeting_file=" + long_name, too_long_hangup = "hangup_cmd=" + long_hangup;
  const BadCase cases[] = {
      {{}, "freq1=abc", "freq1"},        {{}, "freq1=2,5", "freq1"},
      {{}, "freq1=800Hz", "freq1"},      {{}, "freq1=1e", "freq1"},
      {{}, "freq1=5000", "freq1"},       {{}, "freq1=199", "freq1"},
      {{}, "freq1=0x10", "freq1"},       {{}, "freq1=inf", "freq1"},
      {{}, "freq2=", "freq2"},           {{}, "beep_duration=0", "beep_duration"},
      {{}, "beep_duration=26", "beep_duration"},
      {{}, "forward_delay=15", "forward_delay"},
      {{}, "forward_delay=0.02", "forward_delay"},  // 0 ticks: fewer than L stores
      {{}, "modem=3", "modem"},          {{.modem = 2}, "modem=3", "modem"},
      {{}, "beep=maybe", "beep"},        {{}, "answer_mode=fax", "answer_mode"},
      {{}, "forward_by=phone", "forward_by"},
      {{}, "function_key=F13", "function_key"},
      {{.fn_key = 200}, "function_key=201", "function_key"},
      {{}, too_long_name.c_str(), "greeting_file"},
      {{}, too_long_hangup.c_str(), "hangup_cmd"},
      {{}, "forward_cmd=\xe2\x82\xac", "forward_cmd"},
      {{}, "forward_cmd=a\x01" "b", "forward_cmd"},
      {{}, "forward_cmd=a\x7f", "forward_cmd"},
      {{}, "forward_cmd=a\\qb", "forward_cmd"},
      {{}, "forward_cmd=a\\x4", "forward_cmd"},
      {{}, "forward_file=\xff", "forward_file"},
      {{}, "nosuch=1", "nosuch"},        {{}, "freq1", "freq1"},
      {{}, "=5", "=5"},                  {{}, "Freq1=800", "Freq1"},
  };
  for (const BadCase &c : cases) {
    load(make_image(c.parts));
    const SettingsState before = settings_state();
    char why[512] = {};
    EXPECT_FALSE(apply_setting(settings, c.set, why, sizeof why)) << c.set;
    EXPECT_NE(std::string(why).find(c.named), std::string::npos) << c.set << ": " << why;
    EXPECT_TRUE(settings_state() == before) << c.set << ": something changed";
  }
}

// The check before a --set save reads the file through the seam: here it
// finds other bytes, as when another program wrote the file meanwhile.
// The start's read is the first to see byte 200; every later one sees it
// changed.
int reads_of_byte_200 = 0;
ssize_t pread_other_bytes(int fd, void *buf, std::size_t n, off_t at) {
  const ssize_t r = real_file_ops.pread(fd, buf, n, at);
  if (r > 200 && at == 0 && ++reads_of_byte_200 > 1) static_cast<unsigned char *>(buf)[200] ^= 1;
  return r;
}

TEST(script, a_refused_set_shows_the_command_that_applies_it_anew) {
  TempDir d;
  const std::string f = d.file("it's VOXAM.COM");
  const Bytes image = make_image({});
  write_file(f, image);
  const CommandLine cl = set_command_line(f.c_str(), {"freq1=900", "hangup_cmd=H1 it's"});
  fresh_state();
  reads_of_byte_200 = 0;
  file_ops.pread = pread_other_bytes;
  testing::internal::CaptureStderr();
  const int code = run_set(cl, "vadizozo");
  const std::string err = testing::internal::GetCapturedStderr();
  file_ops = real_file_ops;
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("Die Datei wurde seit dem Start veraendert"), std::string::npos) << err;
  EXPECT_NE(err.find("  vadizozo --set 'freq1=900' --set 'hangup_cmd=H1 it'\\''s' -- '" + d.path +
                     "/it'\\''s VOXAM.COM'\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(f), image);
}

// A signal that ends the program, arriving in the middle of a --set save,
// acts only once the save is done: the file is whole, nothing left behind.
ssize_t pwrite_then_sigterm(int fd, const void *buf, std::size_t n, off_t at) {
  raise(SIGTERM);
  return real_file_ops.pwrite(fd, buf, n > 100 ? 100 : n, at);
}

TEST(script_death, an_ending_signal_waits_for_the_save) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  write_file(f, make_image({}));
  const CommandLine cl = set_command_line(f.c_str(), {"freq1=900"});
  EXPECT_EXIT(
      {
        fresh_state();
        file_ops.pwrite = pwrite_then_sigterm;
        run_set(cl, "vadizozo");
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(read_file(f), make_image({.tone = "0900,1200,010]"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator{}), 1);
}

// What --print writes of any value the form can store is taken on any
// other image and prints the same there: so a dump carries every setting
// to a new file. Every delay L can store (1 to 254 ticks), every duration
// H can (0.1 to 25.5 s) and every frequency F can.
void expect_carried(const ImageParts &from, const std::string &what) {
  load(make_image(from));
  const std::vector<std::string> dump = printed();
  load(make_image({.tone = "3300,0200,255]", .delay = 200}));
  for (const std::string &line : dump) {
    char why[512] = {};
    ASSERT_TRUE(apply_setting(settings, line.c_str(), why, sizeof why)) << what << ": " << why;
  }
  encode_settings();
  decode_settings();
  EXPECT_EQ(printed(), dump) << what;
}

TEST(script, a_dump_of_any_value_the_form_stores_loads_into_another_image) {
  for (int ticks = 1; ticks <= 254; ++ticks)
    expect_carried({.delay = static_cast<unsigned char>(ticks)}, "ticks " + std::to_string(ticks));
  char tone[32];  // room for any int: the compiler need not prove the range
  for (int tenths = 1; tenths <= 255; ++tenths) {
    std::snprintf(tone, sizeof tone, "0800,1200,%03d]", tenths);
    expect_carried({.tone = tone}, tone);
  }
  for (int hz = 200; hz <= 3300; ++hz) {
    std::snprintf(tone, sizeof tone, "%04d,1200,010]", hz);
    expect_carried({.tone = tone}, tone);
  }
}

// A delay set by name goes to the nearest tick, the same on every machine:
// the products with 18.2 below lie a hair under the half tick in 80 bits.
TEST(script, a_set_delay_goes_to_the_nearest_tick) {
  const std::pair<const char *, int> cases[] = {
      {"forward_delay=2.5", 46}, {"forward_delay=7.5", 137}, {"forward_delay=12.5", 228},
      {"forward_delay=1", 18},   {"forward_delay=14", 254},  {"forward_delay=0.1", 2}};
  for (const auto &[arg, ticks] : cases) {
    load(make_image({}));
    char why[256];
    ASSERT_TRUE(apply_setting(settings, arg, why, sizeof why)) << why;
    encode_settings();
    EXPECT_EQ(voxam_bin[327], ticks) << arg;
  }
}

// The way back, pasted into a shell, names exactly the file written and
// runs nothing else, whatever bytes its name holds.
TEST(script, the_way_back_names_exactly_the_file_and_runs_nothing_else) {
  if (!*VADIZOZO_BIN) GTEST_SKIP() << "no program here to run the command with";
  const std::string all_escaped(255, '\xE4');  // Latin-1 ä: not UTF-8, every byte escaped
  const std::string names[] = {"it's",      "$(touch PWNED)", "a\033[31mb", "x\x9by",
                               "\xff\xfe",  "new\nline",      "`touch PWNED`;'\\", all_escaped};
  TempDir d;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(d.path.c_str()), 0);  // the 255-byte name only fits `filename` from here
  for (const std::string &name : names) {
    const Bytes image = make_image({});
    write_file(d.file(name.c_str()), image);
    const CommandLine cl = set_command_line(name.c_str(), {"freq1=900"});
    fresh_state();
    reads_of_byte_200 = 0;
    file_ops.pread = pread_other_bytes;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_set(cl, "vadizozo"), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    file_ops = real_file_ops;
    const std::size_t at = err.find("anwenden:\n  ");
    ASSERT_NE(at, std::string::npos) << err;
    std::string command = err.substr(at + 12);
    const std::size_t word = command.find("vadizozo --set");
    ASSERT_NE(word, std::string::npos) << err;
    command.replace(word, 8, VADIZOZO_BIN);
    command.pop_back();  // the line break
    write_file(d.file("cmd"), Bytes(command.begin(), command.end()));
    const std::string run = "cd / && bash -c \"$(cat '" + d.file("cmd") + "')\" </dev/null";
    EXPECT_EQ(std::system(run.c_str()), 0) << command;
    EXPECT_EQ(read_file(d.file(name.c_str())), make_image({.tone = "0900,1200,010]"})) << command;
    EXPECT_FALSE(fs::exists(d.file("PWNED")) || fs::exists("/PWNED")) << command;
    fs::remove(d.file(name.c_str()));
  }
  ASSERT_EQ(chdir(here), 0);
}

// The way back in every shell a user may paste it into. Where the shell
// reads $'...' (bash, zsh, ksh93, mksh) it gives exactly the words: the
// settings as given and the file's name, whatever bytes they hold. Where
// it does not (dash, posh), a word may read wrong, but the line stays one
// command: nothing in a name or a value ever runs.
struct ShellCase {
  const char *shell;
  bool reads_dollar_quotes;
};

class way_back_in : public testing::TestWithParam<ShellCase> {};

std::string on_path(const char *tool) {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string p = std::string(dir) + "/" + tool;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// The command printed after the save found other bytes, for `sets` on the
// file `name` in the current directory.
std::string way_back_of(const std::string &name, std::initializer_list<const char *> sets,
                        const Bytes &image = make_image({}), bool force = false) {
  write_file(name, image);
  CommandLine cl = set_command_line(name.c_str(), sets);
  cl.force = force;
  fresh_state();
  reads_of_byte_200 = 0;
  file_ops.pread = pread_other_bytes;
  testing::internal::CaptureStderr();
  run_set(cl, "vadizozo");
  const std::string err = testing::internal::GetCapturedStderr();
  file_ops = real_file_ops;
  fs::remove(name);
  const std::size_t at = err.find("anwenden:\n  ");
  if (at == std::string::npos) return "";
  std::string line = err.substr(at + 12);
  line.pop_back();  // the line break
  return line;
}

// What the command says of the file besides its edits: --force where the
// file as it is now is no image (at every length up to the largest), the
// directory first where the full path is longer than the program takes,
// and no command at all where the file cannot store a single edit.
TEST(script, the_way_back_fits_the_file_as_it_is_now) {
  TempDir d;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  for (std::size_t size : {std::size_t{1800}, image_max - 1, image_max}) {
    const std::string image = way_back_of("VOXAM.COM", {"freq1=900"}, make_image({.size = size}));
    EXPECT_EQ(image.find("--force"), std::string::npos) << size << ": " << image;
    EXPECT_NE(image.find("vadizozo --set"), std::string::npos) << size << ": " << image;
    Bytes odd = make_image({.size = size});
    odd[194] = 'x';  // no tone text: not an image
    const std::string forced = way_back_of("VOXAM.COM", {"freq1=900"}, odd, true);
    EXPECT_NE(forced.find("vadizozo --force --set 'freq1=900' -- "), std::string::npos)
        << size << ": " << forced;
  }
  // The full path 255 characters long, then 256: the second starts in its
  // directory and names the file as it was named.
  for (std::size_t full : {filename_size - 1, filename_size}) {
    const std::string name(full - d.path.size() - 1, 'n');
    const std::string line = way_back_of(name, {"freq1=900"});
    const bool in_dir = line.starts_with("cd -- '" + d.path + "' && vadizozo --set 'freq1=900' -- '" +
                                         name + "'");
    const bool whole = line == "vadizozo --set 'freq1=900' -- '" + d.path + "/" + name + "'";
    EXPECT_TRUE(full < filename_size ? whole : in_dir) << full << ": " << line;
  }
  // Cut before the tone text, the file stores no frequency: no command.
  EXPECT_EQ(way_back_of("VOXAM.COM", {"freq1=900"}, make_image({.size = 190})), "");
  ASSERT_EQ(chdir(here), 0);
}

std::vector<std::string> recorded_words(const std::string &path) {
  const Bytes b = read_file(path);
  std::vector<std::string> words;
  std::string w;
  for (unsigned char c : b) {
    if (c) w.push_back(static_cast<char>(c));
    else words.push_back(std::exchange(w, ""));
  }
  return words;
}

TEST_P(way_back_in, a_shell_reads_the_words_or_runs_nothing) {
  const ShellCase c = GetParam();
  const std::string shell = on_path(c.shell);
  if (shell.empty()) GTEST_SKIP() << c.shell << " is not installed";
  const std::string names[] = {
      "it's",          "back\\slash",    "$(touch PWNED)", "`touch PWNED`", "a;touch PWNED",
      "new\nline",     "a\x01" "cafe",   "a\x01';touch PWNED;#", "esc\033[31m", "del\x7f",
      "\xff\xfe",      "c1\xc2\x9b" "1", "-n x",           "Müller", "b\\s\x01\x27q"};
  const char *const values[] = {"hangup_cmd=H1 it's", "forward_cmd=DT;$(touch PWNED)`touch x`",
                                "hangup_cmd=\\\\'\\\\"};
  TempDir d;
  fs::create_directory(d.file("bin"));
  fs::create_directory(d.file("run"));
  const std::string stand_in = d.file("bin/vadizozo");
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$VADIZOZO_ARGS\"\n";
  write_file(stand_in, Bytes(script.begin(), script.end()));
  chmod(stand_in.c_str(), 0755);
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  for (const std::string &name : names)
    for (const char *value : values) {
      const std::string line = way_back_of(name, {"freq1=900", value});
      ASSERT_FALSE(line.empty()) << name;
      write_file(d.file("cmd"), Bytes(line.begin(), line.end()));
      fs::remove(d.file("args"));
      const std::string run = "cd '" + d.file("run") + "' && PATH='" + d.file("bin") +
                              "':/usr/bin:/bin VADIZOZO_ARGS='" + d.file("args") + "' " + shell +
                              " -c \"$(cat '" + d.file("cmd") + "')\" </dev/null >/dev/null 2>&1";
      const int status = std::system(run.c_str());
      for (const std::string &dir : {d.path, d.file("run"), std::string("/")})
        EXPECT_FALSE(fs::exists(dir + "/PWNED")) << c.shell << " ran a part of: " << line;
      if (!c.reads_dollar_quotes) continue;
      EXPECT_EQ(status, 0) << line;
      const std::vector<std::string> want = {"--set", "freq1=900", "--set", value, "--",
                                             d.file(name.c_str())};
      EXPECT_EQ(recorded_words(d.file("args")), want) << c.shell << ": " << line;
    }
  ASSERT_EQ(chdir(here), 0);
}

INSTANTIATE_TEST_SUITE_P(shells, way_back_in,
                         testing::Values(ShellCase{"bash", true}, ShellCase{"zsh", true},
                                         ShellCase{"ksh", true}, ShellCase{"mksh", true},
                                         ShellCase{"dash", false}, ShellCase{"posh", false}),
                         [](const testing::TestParamInfo<ShellCase> &i) {
                           return std::string(i.param.shell);
                         });

}  // namespace

namespace {

// The line --print writes for `name` from the settings now.
std::string printed_line(const char *name) {
  for (const std::string &l : printed())
    if (l.compare(0, std::strlen(name) + 1, std::string(name) + "=") == 0) return l;
  return "";
}

// --set NAME=VALUE on the settings now: whether it was taken.
bool set_now(const std::string &assignment) {
  char why[512] = {};
  return apply_setting(settings, assignment.c_str(), why, sizeof why);
}

}  // namespace

// The model byte, each of the 256: 0 prints as plain, 1 as plus, any other
// as its number. plus keeps every nonzero byte as it is and makes 0 a 1;
// plain makes any byte 0; a number is taken only where it is the byte.
TEST(script, the_model_byte_prints_and_sets_by_zero_or_nonzero) {
  for (int b = 0; b < 256; ++b) {
    const Bytes image = make_image({.modem = static_cast<unsigned char>(b)});
    load(image);
    const std::string word = b == 0 ? "plain" : b == 1 ? "plus" : std::to_string(b);
    EXPECT_EQ(printed_line("modem"), "modem=" + word) << b;
    for (const auto &[value, byte] : {std::pair<std::string, int>{"plus", b == 0 ? 1 : b},
                                      {"PLUS", b == 0 ? 1 : b}, {"plain", 0},
                                      {std::to_string(b), b}}) {
      load(image);
      ASSERT_TRUE(set_now("modem=" + value)) << b << " " << value;
      encode_settings();
      EXPECT_EQ(image_bytes()[offset::modem], byte) << b << " modem=" << value;
    }
    for (const int other : {b + 1, b - 1, b + 256}) {
      load(image);
      EXPECT_FALSE(set_now("modem=" + std::to_string(other))) << b << " modem=" << other;
    }
  }
}

// The duration's three digits of tenths, each of the 1000, print as the
// tenths they are, shortest ("009" as 0.9, "010" as 1, "255" as 25.5), and
// every printed value within the limits sets back to the same digits.
TEST(script, the_durations_tenths_print_as_written) {
  for (int t = 0; t < 1000; ++t) {
    char tone[32];
    std::snprintf(tone, sizeof tone, "0800,1200,%03d]", t);
    const Bytes image = make_image({.tone = tone});
    load(image);
    const std::string tenths = t % 10 == 0 ? std::to_string(t / 10)
                                           : std::to_string(t / 10) + "." + std::to_string(t % 10);
    EXPECT_EQ(printed_line("beep_duration"), "beep_duration=" + tenths) << tone;
    if (t < 1 || t > 255) continue;
    load(make_image({.tone = "0800,1200,100]"}));
    ASSERT_TRUE(set_now("beep_duration=" + tenths)) << tenths;
    encode_settings();
    EXPECT_EQ(image_bytes(), image) << tenths;
  }
}

// --set --force on a file whose tone text is damaged in any one of its 14
// bytes writes the whole text in its form, bracket included (the numbers
// as the damaged text read): the file is an image again, whatever was set,
// and no byte outside the text changes but the one set.
bool tone_form(const std::string &text) {
  const char form[] = "dddd,dddd,ddd]";
  if (text.size() != sizeof form - 1) return false;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (form[k] == 'd' ? !(text[k] >= '0' && text[k] <= '9') : text[k] != form[k]) return false;
  return true;
}

TEST(script, force_on_a_damaged_tone_text_writes_it_whole) {
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  for (const std::size_t size : {std::size_t{208}, std::size_t{1800}})
    for (std::size_t k = offset::tone; k <= offset::tone_bracket; ++k)
      for (const auto &[set, set_byte] : {std::pair<const char *, std::size_t>{"freq1=900", offset::tone},
                                          {"beep=off", offset::beep}}) {
        Bytes image = make_image({.size = size});
        image[k] = 'x';
        write_file(f, image);
        CommandLine cl = set_command_line(f.c_str(), {set});
        cl.force = true;
        fresh_state();
        testing::internal::CaptureStderr();
        const int code = run_set(cl, "vadizozo");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string what = std::to_string(size) + " bytes, byte " + std::to_string(k) + ", " + set;
        EXPECT_EQ(code, 0) << what << ": " << err;
        const Bytes saved = read_file(f);
        ASSERT_EQ(saved.size(), size) << what;
        const std::string text(saved.begin() + offset::tone, saved.begin() + offset::tone_bracket + 1);
        EXPECT_TRUE(tone_form(text)) << what << ": " << text;
        if (set_byte == offset::tone) {  // the text itself
          EXPECT_EQ(text.substr(0, 5), "0900,") << what;
        }
        for (std::size_t b = 0; b < size; ++b) {
          const bool in_text = b >= offset::tone && b <= offset::tone_bracket;
          if (!in_text) {
            EXPECT_EQ(saved[b] == image[b], b != set_byte) << what << ", byte " << b;
          }
        }
      }
}

// --print of a short file names, after its reason, exactly the settings
// whose last byte lies at or past the end, for every length up to an
// image's: the bytes each setting ends at, as the block's layout gives them.
TEST(script, print_of_a_short_file_names_the_settings_past_its_end) {
  const std::pair<const char *, std::size_t> last_byte[] = {
      {"modem", 324},         {"answer_mode", 318}, {"greeting_file", 258}, {"forward_file", 309},
      {"beep", 186},          {"freq1", 207},       {"freq2", 207},         {"beep_duration", 207},
      {"forward_by", 113},    {"forward_cmd", 149}, {"hangup_cmd", 184},    {"forward_delay", 327},
      {"function_key", 1692}};
  TempDir d;
  const std::string f = d.file("VOXAM.COM");
  const Bytes image = make_image({.size = image_max});
  const std::string said = "; nicht in der Datei, da sie vorher endet: ";
  for (std::size_t length = 0; length <= 1700; ++length) {
    write_file(f, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)));
    std::string want;
    for (const auto &[name, last] : last_byte)
      if (last >= length) want += (want.empty() ? "" : ", ") + std::string(name);
    CommandLine cl;
    cl.mode = RunMode::print;
    cl.path = f.c_str();
    fresh_state();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = run_print(cl, "vadizozo");
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << length;
    const std::size_t at = err.find(said);
    const std::string named =
        at == std::string::npos ? "" : err.substr(at + said.size(), err.find('\n', at) - at - said.size());
    EXPECT_EQ(named, want) << length << ": " << err;
    EXPECT_EQ(err.empty(), length >= image_min) << length << ": " << err;
    if (HasFailure()) break;  // one length's story is enough to read
  }
}

// Each number is taken from its least to its most value, as the reference
// gives them, and refused just outside; the delay by its nearest tick, from
// 0.03 s (1 tick) to 14 s.
TEST(script, each_number_is_taken_within_its_limits_and_refused_outside) {
  const std::pair<const char *, std::pair<const char *, bool>> cases[] = {
      {"freq1", {"200", true}},         {"freq1", {"3300", true}},   {"freq1", {"199.9", false}},
      {"freq1", {"3300.1", false}},     {"freq2", {"200", true}},    {"freq2", {"3300", true}},
      {"freq2", {"199.9", false}},      {"freq2", {"3300.1", false}},
      {"beep_duration", {"0.1", true}}, {"beep_duration", {"25.5", true}},
      {"beep_duration", {"0.09", false}}, {"beep_duration", {"25.51", false}},
      {"forward_delay", {"0.03", true}}, {"forward_delay", {"14", true}},
      {"forward_delay", {"0.02", false}}, {"forward_delay", {"14.001", false}},
      {"freq1", {"nan", false}},        {"forward_delay", {"nan", false}}};
  for (const auto &[name, value] : cases) {
    load(make_image({.tone = "0700,0900,050]", .delay = 100}));
    const std::string set = std::string(name) + "=" + value.first;
    EXPECT_EQ(set_now(set), value.second) << set;
  }
}

// Every text edited in place on the form is an edit of its setting, and
// of no other: the start copy keeps the texts of its own.
TEST(script, a_text_edited_in_place_is_an_edit_of_its_setting) {
  char *Settings::*const texts[] = {&Settings::hallo_file, &Settings::weiter_file,
                                    &Settings::weiter_cmd, &Settings::hangup_cmd};
  const SettingIndex rows[] = {s_greeting_file, s_forward_file, s_forward_cmd, s_hangup_cmd};
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    load(make_image({}));
    keep_start_settings();
    (settings.*texts[t])[0] = '!';
    const SettingSet edited = edited_settings();
    for (std::size_t k = 0; k < setting_count; ++k)
      EXPECT_EQ(edited[k], k == static_cast<std::size_t>(rows[t])) << t << " " << k;
  }
}

// A number of one significant digit, 1e-20 to 1e30 as a damaged tone text
// may hold it, prints in the shorter of its fixed and exponent forms, the
// fixed one where both are as long.
TEST(script, a_number_prints_in_its_shorter_form) {
  for (int e = -20; e <= 30; ++e) {
    char tone[32];
    std::snprintf(tone, sizeof tone, "1e%d,%s010]", e, e <= -10 ? "800," : "0800,");
    load(make_image({.tone = tone}));
    std::string fixed = e >= 0 ? "1" + std::string(static_cast<std::size_t>(e), '0')
                               : "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + "1";
    char sci[16];
    std::snprintf(sci, sizeof sci, "1e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    const std::string want = fixed.size() <= std::strlen(sci) ? fixed : sci;
    EXPECT_EQ(printed_line("freq1"), "freq1=" + want) << tone;
  }
}

// A value only the file holds is taken as the file's number alone: with
// anything before or after it, it is refused.
TEST(script, the_files_own_number_is_taken_only_whole) {
  for (const char *set : {"modem=2x", "modem= 2", "modem=2 ", "modem=+2", "modem=02x",
                          "function_key=200 ", "function_key=200.0", "function_key=0x0c8"}) {
    load(make_image({.modem = 2, .fn_key = 200}));
    EXPECT_FALSE(set_now(set)) << set;
  }
  load(make_image({.modem = 2, .fn_key = 200}));
  EXPECT_TRUE(set_now("modem=2") && set_now("function_key=200"));
}

// \x takes exactly two hexadecimal digits, of either case; one digit, a
// letter that is no digit, or the end of the value after it is refused.
TEST(script, an_escape_takes_two_hex_digits) {
  const std::pair<const char *, const char *> taken[] = {
      {"hangup_cmd=a\\x4Fb", "aOb"}, {"hangup_cmd=\\x4f", "O"}, {"hangup_cmd=\\x41\\x42", "AB"}};
  for (const auto &[set, bytes] : taken) {
    load(make_image({}));
    ASSERT_TRUE(set_now(set)) << set;
    EXPECT_EQ(std::string(settings.hangup_cmd, std::strlen(bytes)), bytes) << set;
  }
  for (const char *set : {"hangup_cmd=a\\x4Gb", "hangup_cmd=a\\xG4b", "hangup_cmd=a\\x4",
                          "hangup_cmd=a\\x", "hangup_cmd=a\\", "hangup_cmd=\\x-1b", "hangup_cmd=\\x 4b"}) {
    load(make_image({}));
    EXPECT_FALSE(set_now(set)) << set;
  }
}

// ---------------------------------------------------------------- the way back's words

namespace {

// Every byte a file name may hold, between a letter and a digit (so that
// an escape too short, or one that reads on, shows): bash reads back
// exactly the name, and the line printed on the terminal holds no control,
// neither a C0 byte, DEL, nor a C1 control in UTF-8.
TEST(script, the_way_back_quotes_every_byte_of_a_name_and_prints_no_control) {
  const std::string bash = on_path("bash");
  if (bash.empty()) GTEST_SKIP() << "bash is not installed";
  TempDir d;
  fs::create_directory(d.file("bin"));
  const std::string stand_in = d.file("bin/vadizozo");
  const std::string script =
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$VADIZOZO_ARGS\"\n";
  write_file(stand_in, Bytes(script.begin(), script.end()));
  chmod(stand_in.c_str(), 0755);
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  std::vector<std::string> names;
  for (int b = 1; b < 256; ++b)  // alone, and after a control that asks for $'...'
    if (b != '/')
      for (const char *before : {"a", "a\x01"})
        names.push_back(std::string(before) + static_cast<char>(b) + "7");
  for (const char *c1 : {"\xc2\x80", "\xc2\x9b", "\xc2\x9f"}) names.push_back(std::string("a") + c1 + "7");
  for (const std::string &name : names) {
    const std::string line = way_back_of(name, {"freq1=900"});
    ASSERT_FALSE(line.empty()) << name;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const auto c = static_cast<unsigned char>(line[k]);
      const bool c1 = c == 0xC2 && k + 1 < line.size() &&
                      static_cast<unsigned char>(line[k + 1]) >= 0x80 &&
                      static_cast<unsigned char>(line[k + 1]) < 0xA0;
      ASSERT_FALSE(c < 0x20 || c == 0x7F || c1) << "a control in: " << line;
    }
    write_file(d.file("cmd"), Bytes(line.begin(), line.end()));
    fs::remove(d.file("args"));
    const std::string run = "PATH='" + d.file("bin") + "':/usr/bin:/bin VADIZOZO_ARGS='" +
                            d.file("args") + "' " + bash + " -c \"$(cat '" + d.file("cmd") +
                            "')\" </dev/null >/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << line;
    const std::vector<std::string> want = {"--set", "freq1=900", "--", d.file(name.c_str())};
    EXPECT_EQ(recorded_words(d.file("args")), want) << line;
  }
  ASSERT_EQ(chdir(here), 0);
}

// Where the file as it is now cannot be read whole (a FIFO or a device
// put at its name, a file longer than any image), the way back is worked
// out from the bytes the start read: the same command as for the file
// unchanged, and the way back never waits for a writer.
// Nothing but a regular file is ever opened at the name then: every
// open there is O_PATH, a look at its type.
const char *replaced_name = nullptr;
void (*replace_with)(const char *name) = nullptr;
bool replaced = false, opened_since = false;
ssize_t pread_then_replace(int fd, void *buf, std::size_t n, off_t at) {
  const ssize_t r = pread_other_bytes(fd, buf, n, at);
  if (reads_of_byte_200 == 2 && replace_with) {
    std::exchange(replace_with, nullptr)(replaced_name);
    replaced = true;
  }
  return r;
}
int openat_watched(int dir, const char *path, int flags, mode_t mode) {
  if (replaced && std::strcmp(path, replaced_name) == 0 && !(flags & O_PATH)) opened_since = true;
  return real_file_ops.openat(dir, path, flags, mode);
}

TEST(script, a_file_that_cannot_be_read_whole_now_gets_the_way_back_of_the_start) {
  struct Row {
    const char *what;
    void (*replace)(const char *name);
    bool a_file;  // what stands at the name then is a regular file
  } const rows[] = {
      {"left as it is", [](const char *) {}, true},
      {"a FIFO",
       [](const char *p) {
         unlink(p);
         mkfifo(p, 0644);
       },
       false},
      {"a device that reads as empty (made where the test may)",
       [](const char *p) {
         unlink(p);
         if (mknod(p, S_IFCHR | 0666, makedev(1, 3)) != 0) mkfifo(p, 0644);
       },
       false},
      {"a socket",
       [](const char *p) {
         unlink(p);
         mknod(p, S_IFSOCK | 0644, 0);
       },
       false},
      {"longer than any image, and no image",
       [](const char *p) {
         unlink(p);
         write_file(p, Bytes(image_max + 1, 'x'));
       },
       true},
  };
  TempDir d;
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  alarm(20);  // a way back that waits for a writer ends the test run instead
  for (const Row &row : rows) {
    write_file("VOXAM.COM", make_image({}));
    const CommandLine cl = set_command_line("VOXAM.COM", {"freq1=900"});
    fresh_state();
    reads_of_byte_200 = 0;
    replaced_name = "VOXAM.COM";
    replace_with = row.replace;
    replaced = opened_since = false;
    file_ops.pread = pread_then_replace;
    file_ops.openat = openat_watched;
    testing::internal::CaptureStderr();
    run_set(cl, "vadizozo");
    const std::string err = testing::internal::GetCapturedStderr();
    file_ops = real_file_ops;
    replace_with = nullptr;
    if (!row.a_file) {
      EXPECT_FALSE(opened_since) << row.what << ": opened for reading at the name";
    }
    fs::remove("VOXAM.COM");
    EXPECT_NE(err.find("anwenden:\n  vadizozo --set 'freq1=900' -- '" + d.path + "/VOXAM.COM'\n"),
              std::string::npos)
        << row.what << ": " << err;
    EXPECT_EQ(err.find("kann nicht speichern"), std::string::npos) << row.what << ": " << err;
  }
  alarm(0);
  ASSERT_EQ(chdir(here), 0);
}

// Where the path is too long and the command starts in the directory, that
// directory is one quoted word too, whatever its name holds.
TEST(script, the_way_backs_directory_is_quoted_as_a_name_is) {
  TempDir d;
  const std::string dir = d.file("it's a $(dir)");
  fs::create_directory(dir);
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const std::string name(filename_size - dir.size(), 'n');
  const std::string line = way_back_of(name, {"freq1=900"});
  ASSERT_EQ(chdir(here), 0);
  std::string quoted = "'";
  for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  EXPECT_TRUE(line.starts_with("cd -- " + quoted + " && vadizozo --set 'freq1=900' -- '" + name +
                               "'"))
      << line;
}

}  // namespace

namespace {

// Whenever the edits may not be in the file (it is unchanged, or its state
// unknown after a failed write in place), the way back is shown; after a
// save that wrote them, none.
int pwrites = 0;
ssize_t pwrite_half_then_fail(int fd, const void *buf, std::size_t n, off_t at) {
  if (++pwrites == 1) return real_file_ops.pwrite(fd, buf, n > 1 ? n / 2 : n, at);
  errno = EIO;
  return -1;
}

TEST(script, the_way_back_follows_every_save_that_may_not_have_written) {
  struct Row {
    const char *what;
    bool second_link;  // in place
    bool failing;
    const char *told;
  } const rows[] = {
      {"by rename, the write fails", false, true, "Die Datei ist unveraendert."},
      {"in place, the write and the putting back fail", true, true,
       "Der Zustand der Datei ist unbekannt"},
      {"saved", false, false, nullptr},
  };
  for (const Row &row : rows) {
    TempDir d;
    const std::string f = d.file("VOXAM.COM");
    write_file(f, make_image({}));
    if (row.second_link) link(f.c_str(), d.file("OTHER.COM").c_str());
    const CommandLine cl = set_command_line(f.c_str(), {"freq1=900"});
    fresh_state();
    pwrites = 0;
    if (row.failing) file_ops.pwrite = pwrite_half_then_fail;
    testing::internal::CaptureStderr();
    const int code = run_set(cl, "vadizozo");
    const std::string err = testing::internal::GetCapturedStderr();
    file_ops = real_file_ops;
    EXPECT_EQ(code, row.told ? 2 : 0) << row.what << ": " << err;
    if (row.told) {
      EXPECT_NE(err.find(row.told), std::string::npos) << row.what << ": " << err;
    }
    EXPECT_EQ(err.find("vadizozo --set 'freq1=900' -- '" + f + "'\n") != std::string::npos,
              row.told != nullptr)
        << row.what << ": " << err;
  }
}

}  // namespace
