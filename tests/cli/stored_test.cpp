// What a save says it stored, against what the file holds afterwards: for
// every file length the program takes, the same edits are saved by the real
// save into the file cut to that length and into the same bytes filled up
// with zeros to the whole buffer (what the start read, uncut), and both
// files are read back as --print reads them. The closing line's notice must
// name exactly the settings whose two readings differ, and --set --force
// must refuse exactly those.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/command_line.hpp"
#include "image/image_file.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"
#include "cli/way_back.hpp"
#include "cli/setting_text.hpp"
#include "support.hpp"

namespace {

// Each setting's values by run: every answer mode, both values of each
// flag, two values of each number and each text.
struct Edit {
  const char *name;
  const char *values[4];
};
constexpr Edit edits[] = {
    {"modem", {"plain", "plus", "plus", "plain"}},
    {"answer_mode", {"greeting", "forward", "voice-data", "voice-data-fax"}},
    {"greeting_file", {"NEU.VOC", "", "NEU.VOC", ""}},
    {"forward_file", {"", "ANDERS.VOC", "", "ANDERS.VOC"}},
    {"beep", {"on", "off", "off", "on"}},
    {"freq1", {"500", "3300", "3300", "500"}},
    {"freq2", {"1999", "250", "1999", "250"}},
    {"beep_duration", {"0.5", "25.5", "25.5", "0.5"}},
    {"forward_by", {"key", "exchange", "exchange", "key"}},
    {"forward_cmd", {"DT**5", "X1", "X1", "DT**5"}},
    {"hangup_cmd", {"H0", "ZZZ", "H0", "ZZZ"}},
    {"forward_delay", {"1.5", "14", "14", "1.5"}},
    {"function_key", {"F5", "Shift-F12", "F5", "Shift-F12"}},
};
constexpr int runs = 4;

std::vector<std::string> assignments(int run) {
  std::vector<std::string> sets;
  for (const Edit &e : edits) sets.push_back(std::string(e.name) + "=" + e.values[run]);
  return sets;
}

// The file's settings as --print writes them.
std::vector<std::string> read_back(const std::string &path) {
  load_file(path);
  return printed();
}

// The form's ending after the edits: the closing line's notice, "" for none.
std::string saved_with_notice(const std::string &path, int run) {
  load_file(path);
  char why[1024];
  for (const std::string &set : assignments(run))
    EXPECT_TRUE(apply_setting(settings, set.c_str(), why, sizeof why)) << set << ": " << why;
  testing::internal::CaptureStdout();
  EXPECT_EQ(end_run(true), exit_ok);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = "Aenderungen gespeichert.\n\nVoxAm Konfiguration [ " + path;
  const std::string tail = " ] abgeschlossen\n\n";
  EXPECT_EQ(out.rfind(head, 0), 0u) << out;
  EXPECT_GE(out.size(), head.size() + tail.size()) << out;
  return out.substr(head.size(), out.size() - head.size() - tail.size());
}

// --set --force of every edit: the names its refusal gives, "" if it saved.
std::string set_refuses(const std::string &path, int run) {
  const std::vector<std::string> sets = assignments(run);
  CommandLine cl = set_command_line(path.c_str(), sets);
  cl.force = true;
  fresh_state();
  testing::internal::CaptureStderr();
  const int code = run_set(cl, "vadizozo");
  const std::string err = testing::internal::GetCapturedStderr();
  if (code == exit_ok) return "";
  const std::size_t from = err.find("--set "), to = err.find(": ", from);
  EXPECT_NE(to, std::string::npos) << err;
  return to == std::string::npos ? err : err.substr(from + 6, to - from - 6);
}

std::string names_differing(const std::vector<std::string> &a,
                            const std::vector<std::string> &b) {
  std::string names;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) names += (names.empty() ? "" : ", ") + a[k].substr(0, a[k].find('='));
  return names;
}

TEST(stored, the_notice_and_set_name_exactly_what_a_file_of_each_length_reads_otherwise) {
  // in memory where there is a tmpfs: ext4 writes back a file renamed over
  // another at once, which would make these saves wait for the disk
  TempDir d(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  const std::string cut_path = d.file("CUT.COM"), whole_path = d.file("WHOLE.COM");
  const Bytes image = make_image({.size = image_max});
  closing_note_hook = unstored_edits_note;  // as the program's start sets it
  int named = 0;
  // one length's story is enough to read: the first failing one ends it
  for (std::size_t length = 0; length <= image_max && !HasFailure(); ++length) {
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    Bytes whole = cut;
    whole.resize(image_max, 0);
    for (int run = 0; run < runs; ++run) {
      const std::string what = std::to_string(length) + " bytes, run " + std::to_string(run);
      write_file(cut_path, cut);
      write_file(whole_path, whole);
      const std::string notice = saved_with_notice(cut_path, run);
      saved_with_notice(whole_path, run);
      const std::vector<std::string> from_whole = read_back(whole_path);
      const std::string lost = names_differing(read_back(cut_path), from_whole);
      EXPECT_EQ(read_file(cut_path).size(), length) << what;
      EXPECT_EQ(notice, lost.empty() ? "" : "; nicht gespeichert, da die Datei vorher endet: " + lost)
          << what;
      write_file(cut_path, cut);
      EXPECT_EQ(set_refuses(cut_path, run), lost) << what;
      if (lost.empty()) EXPECT_EQ(read_back(cut_path), from_whole) << what;
      else EXPECT_EQ(read_file(cut_path), cut) << what;
      named += !lost.empty();
    }
  }
  closing_note_hook = nullptr;
  EXPECT_GT(named, 0);  // short files did lose settings: the comparison saw both sides
}

// S after another program wrote `other` (changed here) to the file: what
// the refused save says, the way back included.
std::string refused_save_after_a_change(const std::string &path, Bytes &other) {
  other[10] ^= 1;
  write_file(path, other);
  refused_save_hook = print_way_back_of_form;
  testing::internal::CaptureStderr();
  EXPECT_EQ(end_run(true), exit_save_failed);
  const std::string err = testing::internal::GetCapturedStderr();
  refused_save_hook = nullptr;
  return err;
}

// After a refused save the way back holds the edits the file as it now is
// can store, with --force for a file that is no image, and names the rest.
TEST(stored, the_way_back_holds_what_the_file_now_can_store_and_names_the_rest) {
  TempDir d;
  const std::string path = d.file("S.COM");
  const Bytes image = make_image({.size = image_max});
  write_file(path, Bytes(image.begin(), image.begin() + 190));  // ends inside the tone text
  load_file(path);
  char why[256];
  for (const char *set : {"forward_by=key", "freq1=500"})
    ASSERT_TRUE(apply_setting(settings, set, why, sizeof why)) << why;
  Bytes other(image.begin(), image.begin() + 190);
  const std::string err = refused_save_after_a_change(path, other);
  EXPECT_NE(err.find(" Die Datei, wie sie jetzt ist, kann nicht speichern: freq1\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("  vadizozo --force --set 'forward_by=key' -- '" + path + "'\n"),
            std::string::npos) << err;
  EXPECT_EQ(read_file(path), other);
}

// A and M from a value only a damaged file holds give another such value
// (a model byte of 2 gives 1 - 2, a key code of 0 gives 1): the file can
// store it, --set cannot give it, and the way back says just that.
TEST(stored, the_way_back_tells_a_value_set_cannot_give_from_one_the_file_cannot_store) {
  TempDir d;
  const std::string path = d.file("S.COM");
  const Bytes image = make_image({.modem = 2, .fn_key = 0});
  write_file(path, image);
  load_file(path);
  settings.plus = static_cast<std::int16_t>(1 - settings.plus);  // A
  settings.fn_key = static_cast<std::int16_t>(settings.fn_key + 1);  // M, outside the 24 keys
  char why[256];
  ASSERT_TRUE(apply_setting(settings, "freq1=500", why, sizeof why)) << why;
  Bytes other = image;
  const std::string err = refused_save_after_a_change(path, other);
  EXPECT_EQ(err.find("kann nicht speichern"), std::string::npos) << err;
  EXPECT_NE(err.find("Datei hat): modem, function_key\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  vadizozo --set 'freq1=500' -- '" + path + "'\n"), std::string::npos) << err;
}

// The start copy keeps what the file gave, whatever the edits: each
// frequency edited alone is the one edit, on a good tone text and on one
// whose numbers cannot be read (where an edit is all the value there is).
TEST(stored, the_start_copy_keeps_each_frequency_apart_from_the_edits) {
  for (const char *tone : {"0800,1200,010]", "abcd,efgh,ijk]"}) {
    for (const SettingIndex k : {s_freq1, s_freq2}) {
      load(make_image({.tone = tone}));
      keep_start_settings();
      settings.*setting_table[k].number.variable = 500;
      SettingSet want{};
      want[k] = true;
      EXPECT_EQ(edited_settings(), want) << tone << " " << setting_table[k].name;
    }
  }
}

// Every pair of selector and class bytes: the selector's s (0x73) is mode
// 0 and its q (0x71) mode 1, whatever the class says; any other selector
// gives mode 3 for the class byte 6 (0x36) and mode 2 for any other class.
TEST(stored, the_answer_mode_of_every_pair_of_bytes_follows_the_table) {
  for (int select = 0; select < 256; ++select)
    for (int klass = 0; klass < 256; ++klass) {
      const int want = select == 0x73 ? 0 : select == 0x71 ? 1 : klass == 0x36 ? 3 : 2;
      fresh_state();
      voxam_bin[offset::answer_select] = static_cast<unsigned char>(select);
      voxam_bin[offset::answer_class] = static_cast<unsigned char>(klass);
      len = static_cast<std::int16_t>(image_max);
      decode_settings();
      ASSERT_EQ(settings.answer_mode, want) << select << " " << klass;
    }
}

}  // namespace

namespace {

// Where the file as it is now can store none of the edits, there is no
// command to show, only the names of what it cannot store.
TEST(stored, no_way_back_is_shown_where_the_file_now_stores_no_edit) {
  TempDir d;
  const std::string path = d.file("S.COM");
  const Bytes image = make_image({});
  write_file(path, image);
  load_file(path);
  char why[256];
  ASSERT_TRUE(apply_setting(settings, "freq1=500", why, sizeof why)) << why;
  Bytes other(image.begin(), image.begin() + 190);  // ends inside the tone text
  const std::string err = refused_save_after_a_change(path, other);
  EXPECT_NE(err.find(" Die Datei, wie sie jetzt ist, kann nicht speichern: freq1\n"),
            std::string::npos) << err;
  EXPECT_EQ(err.find("anwenden"), std::string::npos) << err;
  EXPECT_EQ(err.find("vadizozo --"), std::string::npos) << err;
}

}  // namespace
