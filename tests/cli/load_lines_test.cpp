// --load: the lines of a file read as the assignments --set takes, then
// applied as one --set run: a dump of one image makes another print the
// same, and a line --set would refuse refuses the whole load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "image/setting_table.hpp"
#include "image/settings.hpp"
#include "cli/load_lines.hpp"
#include "cli/script.hpp"
#include "cli/setting_text.hpp"
#include "support.hpp"

namespace {

using namespace std::string_literals;

struct Read {
  LoadRead result;
  int line;
  std::vector<std::pair<int, std::string>> sets;  // line number, text
};

Read read_text(const TempDir &d, const std::string &text) {
  const std::string f = d.file("list");
  write_file(f, Bytes(text.begin(), text.end()));
  const LoadedLines l = read_load_lines(f.c_str());
  Read r{l.result, l.result == LoadRead::read ? 0 : l.line, {}};
  for (std::size_t k = 0; k < l.sets.size(); ++k) r.sets.emplace_back(l.line_numbers[k], l.sets[k]);
  return r;
}

struct ReadCase {
  const char *what;
  std::string text;
  Read want;
};

TEST(read_load_lines, lines_comments_and_what_cannot_be_taken) {
  using enum LoadRead;
  const std::string longest(load_line_max - 2, 'x');
  const ReadCase cases[] = {
      {"empty", "", {read, 0, {}}},
      {"one line", "beep=on\n", {read, 0, {{1, "beep=on"}}}},
      {"no last line break", "beep=on\nfreq1=900", {read, 0, {{1, "beep=on"}, {2, "freq1=900"}}}},
      {"comments and blanks", "# kept\n\n  \t\nbeep=on\n  # indented\n#\nfreq1=900\n",
       {read, 0, {{4, "beep=on"}, {7, "freq1=900"}}}},
      {"CR LF", "beep=on\r\n\r\nfreq1=900\r\n", {read, 0, {{1, "beep=on"}, {3, "freq1=900"}}}},
      {"byte order mark", "\xEF\xBB\xBF" "beep=on\n", {read, 0, {{1, "beep=on"}}}},
      {"byte order mark, comment", "\xEF\xBB\xBF# x\nbeep=on\n", {read, 0, {{2, "beep=on"}}}},
      {"the mark only first", "beep=on\n\xEF\xBB\xBF" "beep=off\n",
       {read, 0, {{1, "beep=on"}, {2, "\xEF\xBB\xBF" "beep=off"}}}},
      {"blanks around = and at the ends", " \thangup_cmd \t= \tH0 X \t\n",
       {read, 0, {{1, "hangup_cmd=H0 X"}}}},
      {"a blank kept as \\x20", "hangup_cmd=\\x20H0\n", {read, 0, {{1, "hangup_cmd=\\x20H0"}}}},
      {"blanks around a second =", "a = b = c\n", {read, 0, {{1, "a=b = c"}}}},
      {"no =", "  beep on  \n", {read, 0, {{1, "beep on"}}}},
      {"nothing but =", " = \n", {read, 0, {{1, "="}}}},
      {"# inside a value", "forward_cmd=DT#21\n", {read, 0, {{1, "forward_cmd=DT#21"}}}},
      {"longest line", "a=" + longest + "\n", {read, 0, {{1, "a=" + longest}}}},
      {"longest line and CR", "a=" + longest + "\r\n", {read, 0, {{1, "a=" + longest}}}},
      {"too long", "beep=on\na=" + longest + "y\n", {line_too_long, 2, {}}},
      {"a zero byte", "beep=on\nhangup_cmd=H\0" "0\n"s, {zero_byte, 2, {}}},
  };
  TempDir d;
  for (const ReadCase &c : cases) {
    const Read r = read_text(d, c.text);
    EXPECT_EQ(r.result, c.want.result) << c.what;
    EXPECT_EQ(r.line, c.want.line) << c.what;
    EXPECT_EQ(r.sets, c.want.sets) << c.what;
  }
}

// Blanks (none, a space, a tab, both) at each of the four places around
// a name and its value: every mix reads as the bare NAME=VALUE, and a
// value's inner blank stays.
TEST(read_load_lines, blanks_at_every_place_around_name_and_value_are_left_out) {
  const std::string blanks[] = {"", " ", "\t", " \t "};
  TempDir d;
  for (const std::string &a : blanks)
    for (const std::string &b : blanks)
      for (const std::string &c : blanks)
        for (const std::string &e : blanks) {
          const std::string line = a + "hangup_cmd" + b + "=" + c + "H0 X" + e;
          const Read r = read_text(d, "beep=on\n" + line + "\n");
          ASSERT_EQ(r.result, LoadRead::read) << line;
          const std::vector<std::pair<int, std::string>> want = {{1, "beep=on"},
                                                                 {2, "hangup_cmd=H0 X"}};
          EXPECT_EQ(r.sets, want) << "[" << line << "]";
        }
}

namespace {

// Letters to change, add or remove from a to b (the test's own count).
std::size_t distance(const std::string &a, const std::string &b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({diagonal + (std::tolower(a[i - 1]) != std::tolower(b[j - 1])),
                         above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The nearest names to `typed`, none if none is within two letters.
std::vector<std::string> nearest(const std::string &typed) {
  std::vector<std::string> best;
  std::size_t least = 3;
  for (const Setting &o : all_settings()) {
    const std::size_t d = distance(typed, o.name);
    if (d < least) least = d, best.clear();
    if (d == least) best.emplace_back(o.name);
  }
  return best;
}

}  // namespace

// Every name with its letters' case changed, with each letter left out,
// doubled or changed, and with two of them swapped: the setting named is
// one of the nearest (and then the first of those); a name three letters
// from all names none.
TEST(setting_meant, every_name_one_or_two_letters_off_or_in_other_case) {
  std::vector<std::string> typed = {"xyz", "frequency", "modemtype", "beeep_durationn_x"};
  for (const Setting &o : all_settings()) {
    const std::string name = o.name;
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(c));
    typed.push_back(upper);
    for (std::size_t k = 0; k < name.size(); ++k) {
      typed.push_back(name.substr(0, k) + name.substr(k + 1));
      typed.push_back(name.substr(0, k + 1) + name.substr(k));
      typed.push_back(name.substr(0, k) + "q" + name.substr(k + 1));
      if (k + 1 < name.size())
        typed.push_back(name.substr(0, k) + name[k + 1] + name[k] + name.substr(k + 2));
    }
  }
  for (const std::string &t : typed) {
    const Setting *meant = setting_meant(t.data(), t.size());
    const std::vector<std::string> want = nearest(t);
    if (want.empty()) {
      EXPECT_EQ(meant, nullptr) << t;
    } else {
      ASSERT_NE(meant, nullptr) << t;
      EXPECT_EQ(meant->name, want.front()) << t;
    }
  }
}

TEST(read_load_lines, more_assignments_than_it_holds_are_refused_at_their_line) {
  TempDir d;
  std::string text = "# many\n";
  for (int k = 0; k < load_sets_max; ++k) text += "beep=on\n";
  EXPECT_EQ(read_text(d, text).sets.size(), static_cast<std::size_t>(load_sets_max));
  const Read r = read_text(d, text + "beep=off\n");
  EXPECT_EQ(r.result, LoadRead::too_many);
  EXPECT_EQ(r.line, load_sets_max + 2);
}

// A line of up to 1023 bytes is taken, a longer one refused at its line:
// every length around the bound, with LF, with CR LF and at the end of
// the file without a line break.
TEST(read_load_lines, a_line_is_taken_up_to_its_bound_at_every_length) {
  TempDir d;
  for (int length = load_line_max - 4; length <= load_line_max + 6; ++length)
    for (const std::string end : {"\n", "\r\n", ""}) {
      const std::string line = "hangup_cmd=" + std::string(static_cast<std::size_t>(length) - 11, 'H');
      const Read r = read_text(d, "beep=on\n" + line + end);
      const std::string what = std::to_string(length) + " bytes" + (end == "" ? ", last" : "");
      if (length <= load_line_max) {
        EXPECT_EQ(r.result, LoadRead::read) << what;
        EXPECT_EQ(r.sets.size(), 2u) << what;
        EXPECT_EQ(r.sets.empty() ? "" : r.sets.back().second, line) << what;
      } else {
        EXPECT_EQ(r.result, LoadRead::line_too_long) << what;
        EXPECT_EQ(r.line, 2) << what;
      }
    }
}

TEST(read_load_lines, a_file_that_cannot_be_opened_says_why) {
  const LoadedLines l = read_load_lines("/nonexistent/list");
  EXPECT_EQ(l.result, LoadRead::cannot_open);
  EXPECT_NE(l.error, 0);
}

// A list that opens but cannot be read is refused with the system's own
// reason, at its first line: a directory (EISDIR), and memory that is not
// there (our own /proc/self/mem at offset 0: EIO, as a failing disk gives).
TEST(read_load_lines, a_list_that_cannot_be_read_says_why_at_its_first_line) {
  TempDir d;
  const std::pair<std::string, int> unreadable[] = {{d.path, EISDIR}, {"/proc/self/mem", EIO}};
  for (const auto &[path, err] : unreadable) {
    const LoadedLines l = read_load_lines(path.c_str());
    EXPECT_EQ(l.result, LoadRead::read_error) << path;
    EXPECT_EQ(l.error, err) << path;
    EXPECT_EQ(l.line, 1) << path;
    testing::internal::CaptureStderr();
    report_load_failure(path.c_str(), l);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VADIZOZO: --load " + path + ": " + std::strerror(err) + "\n Nichts wurde gespeichert.\n");
  }
}

// --print of the image now.
std::string printed_file(const std::string &path) {
  load(read_file(path));
  return printed_text();
}

int load_into(const std::string &list, const std::string &image, std::string *err = nullptr,
              bool force = false) {
  CommandLine cl = set_command_line(image.c_str(), {});
  cl.load = list.c_str();
  cl.force = force;
  fresh_state();
  testing::internal::CaptureStderr();
  const int code = run_set(cl, "vadizozo");
  const std::string said = testing::internal::GetCapturedStderr();
  if (err) *err = said;
  return code;
}

// A file of values the form can give, with random text fields.
Bytes random_settings(std::mt19937 &rng) {
  std::uniform_int_distribution<int> byte(0, 255), freq(200, 3300), tenths(1, 255),
      ticks(2, 254), key(0, 23), two(0, 1);
  constexpr int keys[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,
                          84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};
  char tone[16];
  std::snprintf(tone, sizeof tone, "%04d,%04d,%03d]", freq(rng), freq(rng), tenths(rng));
  auto byte_of = [](int v) { return static_cast<unsigned char>(v); };
  Bytes b = make_image({.tone = tone,
                        .answer_class = byte_of(two(rng) ? '6' : '0'),
                        .method = byte_of(two(rng) * 65),
                        .beep = byte_of(two(rng) * 65),
                        .select = byte_of("qs\x01"[byte(rng) % 3]),
                        .modem = byte_of(two(rng)),
                        .delay = byte_of(ticks(rng)),
                        .fn_key = byte_of(keys[key(rng)])});
  // the four text fields, any bytes
  const std::pair<std::size_t, std::size_t> fields[] = {
      {offset::hallo_file, 50}, {offset::weiter_file, 50}, {offset::weiter_cmd, 35},
      {offset::hangup_cmd, 32}};
  for (const auto &[at, width] : fields)
    for (std::size_t k = 0; k < width; ++k) b[at + k] = byte_of(byte(rng));
  return b;
}

TEST(load, a_dump_loaded_into_another_image_prints_the_same) {
  std::mt19937 rng(20261224);
  TempDir d;
  const std::string from = d.file("FROM.COM"), to = d.file("TO.COM"), list = d.file("list");
  for (int n = 0; n < 300; ++n) {
    write_file(from, random_settings(rng));
    write_file(to, random_settings(rng));
    const std::string dump = printed_file(from);
    write_file(list, Bytes(dump.begin(), dump.end()));
    std::string err;
    ASSERT_EQ(load_into(list, to, &err), 0) << err << dump;
    ASSERT_EQ(printed_file(to), dump) << "round " << n;
  }
}

TEST(load, a_name_given_twice_takes_the_last) {
  TempDir d;
  const std::string image = d.file("VOXAM.COM"), list = d.file("list");
  write_file(image, make_image({}));
  const std::string text = "freq1=900\nbeep=off\nfreq1=1000\n";
  write_file(list, Bytes(text.begin(), text.end()));
  ASSERT_EQ(load_into(list, image), 0);
  EXPECT_EQ(read_file(image), make_image({.tone = "1000,1200,010]", .beep = 0}));
}

// Each bad line refuses the whole load: its line named, nothing written,
// though the lines before it are good.
TEST(load, a_line_set_would_refuse_refuses_the_load_naming_its_line) {
  const std::pair<std::string, std::string> cases[] = {
      {"beep=maybe", "Zeile 4: beep: \"maybe\""},
      {"nosuch=1", "unbekannte Einstellung"},
      {"beep on", "kein NAME=WERT"},
      {" Beep = on", "Zeile 4: Beep=on: unbekannte Einstellung; gemeint ist wohl beep"},
      {"freq1=5000", "liegt nicht zwischen 200 und 3300"},
      {"hangup_cmd=" + std::string(33, 'H'), "laenger als 32 Bytes"},
      {"hangup_cmd=H\0" "0"s, "ein Nullbyte"},
      {"forward_cmd=" + std::string(load_line_max, 'D'), "laenger als"},
  };
  for (const auto &[line, message] : cases) {
    TempDir d;
    const std::string image = d.file("VOXAM.COM"), list = d.file("list");
    const Bytes before = make_image({});
    write_file(image, before);
    const std::string text = "# kept settings\nfreq1=900\n\n" + line + "\nbeep=off\n";
    write_file(list, Bytes(text.begin(), text.end()));
    std::string err;
    EXPECT_EQ(load_into(list, image, &err), 1) << line;
    EXPECT_NE(err.find("--load " + list + ", Zeile 4: "), std::string::npos) << line << ": " << err;
    EXPECT_NE(err.find(message), std::string::npos) << line << ": " << err;
    EXPECT_NE(err.find("Nichts wurde gespeichert."), std::string::npos) << err;
    EXPECT_EQ(err.find("--set"), std::string::npos) << err;  // a line of the file, not --set
    EXPECT_EQ(read_file(image), before) << line;
  }
}

// A value a short file cannot store refuses the load at the last line
// that sets it, as --set --force refuses it.
TEST(load, a_value_a_short_file_cannot_store_names_its_last_line) {
  TempDir d;
  const std::string image = d.file("SHORT.COM"), list = d.file("list");
  const Bytes before = make_image({.size = 400});
  write_file(image, before);
  const std::string text = "function_key=F5\nbeep=off\nfunction_key=F6\nfreq1=900\n";
  write_file(list, Bytes(text.begin(), text.end()));
  std::string err;
  EXPECT_EQ(load_into(list, image, &err, true), 1);
  EXPECT_NE(err.find("--load " + list + ", Zeile 3: function_key: die Datei endet nach 400"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file(image), before);
  const std::string storable = "beep=off\nfreq1=900\n";
  write_file(list, Bytes(storable.begin(), storable.end()));
  EXPECT_EQ(load_into(list, image, &err, true), 0) << err;
  EXPECT_EQ(read_file(image), make_image({.size = 400, .tone = "0900,1200,010]", .beep = 0}));
}

}  // namespace
