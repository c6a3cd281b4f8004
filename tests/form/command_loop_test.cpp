// The command loop driven by scripted keys: options, ignored keys, number
// entry and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "form/options.hpp"
#include "image/settings.hpp"
#include "support.hpp"

namespace {

// Drives command_loop with scripted keys and checks what it leaves behind in the form on the
// screen, the settings and the image bytes. start loads a made image and draws the form, and must
// come before run_keys, which plays the keys on that state. Numbers reach the image bytes only
// through encode_settings, whereas the text options change them while being edited. State carries
// over from one run_keys to the next until start is called again.
constexpr int Home = extended(71), Up = extended(72), Right = extended(77),
              Del = extended(83), PgDn = extended(81), F7 = extended(65),
              F10 = extended(68), End = extended(79);
// These arrive as one code; the keys above go through extended() because getch delivers them as 0
// and a second code.
constexpr int Enter = 13, Esc = 27, Tab = 9;

struct Shown {
  int col, row;
  std::string text;
};

struct LoopCase {
  const char *name;
  ImageParts parts;
  std::vector<int> keys;
  std::vector<Shown> shown;  // screen text afterwards
  // Takes no arguments because it looks at the global settings and image bytes once the keys have
  // run; the default accepts any state.
  std::function<bool()> settings = [] { return true; };
  // Compared with the global i, which holds the ending key in upper case: a typed 'q' leaves 'Q'
  // there.
  int end_key = 'Q';
};

// Columns count from 1 and string positions from 0, so column 1 is position 0.
std::string at(int col, int row, std::size_t n) {
  return row_text(row).substr(static_cast<std::size_t>(col - 1), n);
}

void start(const ImageParts &parts) {
  // The load comes first because the form is drawn from the loaded values.
  load(make_image(parts));
  draw_form();
}

void run_keys(const std::vector<int> &keys) {
  console_script(keys);
  command_loop();
  // Asking for a key beyond the script means that the loop did not stop where it should, so a
  // script has to end with Q or S.
  EXPECT_FALSE(console_script_exhausted());
}

// keys_of({'G', End}, "\b7", {Enter, 'Q'}) gives G, End, 8, '7', Enter, Q. The typed part should
// stay below 128, since a higher char may turn negative as an int.
std::vector<int> keys_of(std::initializer_list<int> head, const char *typed,
                         std::initializer_list<int> tail) {
  std::vector<int> k(head);
  for (const char *c = typed; *c; ++c) k.push_back(*c);
  k.insert(k.end(), tail);
  return k;
}

std::vector<int> entry(char option, const char *typed) {
  return keys_of({option}, typed, {Enter, 'Q'});
}

// Two cases depend on the field's width. In G, End rests on the last digit of the full field, so
// backspace and 7 turn 1200 into 1270, not 1207. In K, 33 characters are typed into 32 places: the
// last one replaces the one before it, Y for 9, and byte 185 right behind the field keeps its '#'.
TEST(command_loop, option_cases) {
  const LoopCase cases[] = {
      {"lower-case a flips the model",
       {},
       {'a', 'q'},
       {{17, 3, "ZyXEL U1496 B/E/S     "}},
       [] { return settings.plus == 0; }},
      {"s ends like S", {}, {'s'}, {}, [] { return true; }, 'S'},
      {"A twice gives the model back",
       {.modem = 2},
       {'A', 'A', 'Q'},
       {{17, 3, "ZyXEL U1496 B/E/S Plus"}},
       [] { return settings.plus == 2; }},
      {"A on model 2 gives 1 - 2",
       {.modem = 2},
       {'A', 'Q'},
       {{17, 3, "ZyXEL U1496 B/E/S Plus"}},
       [] { return settings.plus == -1; }},
      {"E and I flip",
       {},
       {'e', 'I', 'Q'},
       {{29, 10, "Aus"}, {42, 15, "Simulation einer Funktionstaste"}},
       [] { return settings.beep == 0 && settings.weiter_mode == 0; }},
      {"E and I twice",
       {},
       {'E', 'E', 'I', 'i', 'Q'},
       {{29, 10, "An "}, {42, 15, "Nebenstellenanlage             "}},
       [] { return settings.beep == 1 && settings.weiter_mode == 1; }},
      {"B from mode 3 gives 0",
       {.answer_class = '6', .select = 0},
       {'B', 'Q'},
       {{21, 4, "nur Ansage \"Hallo\", auflegen             "}},
       [] { return settings.answer_mode == 0; }},
      {"B four times",
       {},
       {'B', 'b', 'B', 'b', 'Q'},
       {{21, 4, "\"Hallo\", \"Ich leite weiter\", weiterleiten"}},
       [] { return settings.answer_mode == 1; }},
      {"M from F10 to F11",
       {.fn_key = 68},
       {'M', 'Q'},
       {{42, 19, "F11       "}},
       [] { return settings.fn_key == 133; }},
      {"M from F12 to Shift-F1",
       {.fn_key = 134},
       {'M', 'Q'},
       {{42, 19, "Shift-F1  "}},
       [] { return settings.fn_key == 84; }},
      {"M from Shift-F10 to Shift-F11",
       {.fn_key = 93},
       {'M', 'Q'},
       {{42, 19, "Shift-F11 "}},
       [] { return settings.fn_key == 135; }},
      {"M from Shift-F12 to F1",
       {.fn_key = 136},
       {'m', 'Q'},
       {{42, 19, "F1        "}},
       [] { return settings.fn_key == 59; }},
      {"M below F1 grows by one",
       {.fn_key = 0},
       {'M', 'Q'},
       {},
       [] { return settings.fn_key == 1; }},
      {"F emptied keeps the value",
       {},
       {'F', Tab, Enter, 'Q'},
       {{22, 11, " 800"}},
       [] { return settings.freq1 == 800; }},
      {"G edited in place",
       {},
       keys_of({'G', End}, "\b7", {Enter, 'Q'}),
       {{22, 12, "1270"}},
       [] { return settings.freq2 == 1270; }},
      {"H Esc on 0 gives 0.1",
       {.tone = "0200,0200,000]"},
       {'H', Esc, 'Q'},
       {{22, 13, " 0.1"}},
       [] { return settings.dauer == 0.1f; }},
      {"L Esc on 0.989 s gives 0.99 s",
       {.delay = 18},
       {'L', Esc, 'Q'},
       {{60, 18, " 0.99"}},
       [] { return settings.weiter_delay == 0.99f; }},
      {"C edits the image bytes",
       {},
       keys_of({'C'}, "NEU.VOC", {Enter, 'Q'}),
       {{28, 7, "NEU.VOC   "}},
       [] { return std::memcmp(voxam_bin.data() + 209, "NEU.VOC   ", 10) == 0; }},
      {"D Esc keeps the bytes",
       {},
       keys_of({'D'}, "xyz", {Esc, 'Q'}),
       {{28, 8, "WEITER.VOC "}},
       [] { return std::memcmp(voxam_bin.data() + 260, "WEITER.VOC ", 11) == 0; }},
      {"J edits the forwarding command",
       {},
       keys_of({'J', End}, "9", {Enter, 'Q'}),
       {{42, 16, "DT**219 "}},
       [] { return std::memcmp(voxam_bin.data() + 115, "DT**219 ", 8) == 0; }},
      {"K leaves column 77 as it was",
       {.hangup_cmd = "H0", .byte185 = '#'},
       keys_of({'K'}, "ATH12345678901234567890123456789Y", {Enter, 'Q'}),
       {{45, 17, "ATH1234567890123456789012345678Y#"}},
       [] { return voxam_bin[185] == '#' && voxam_bin[184] == 'Y'; }},
  };
  for (const LoopCase &c : cases) {
    start(c.parts);
    run_keys(c.keys);
    EXPECT_EQ(i, c.end_key) << c.name;
    for (const Shown &s : c.shown) EXPECT_EQ(at(s.col, s.row, s.text.size()), s.text) << c.name;
    EXPECT_TRUE(c.settings()) << c.name;
    // Text entries show a cursor while they run, so this checks that it is hidden again however
    // the entry ended.
    EXPECT_EQ(screen.shape, shape_hidden) << c.name;
  }
}

// An entry typed into F, H or L (as the first key clears the field) and
// Enter: the value it gives, what the form shows, and the bytes a save
// writes for it.
struct EntryCase {
  char option;
  const char *typed;
  float value;
  const char *shown;  // at the option's place; nullptr: not checked
  const char *tone;   // bytes 194..207 after the save; nullptr: not checked
  int ticks;          // byte 327 after the save; -1: not checked
};

// The rows cover reading and limiting together. Reading stops at the first character that does not
// fit, so "2,5" is 2: H keeps that, while F raises it to its lower limit of 200. The limits are
// 200 to 3300 for F, 0.1 to 25.5 for H and 0.1 to 14 for L. Text with no finite number at its
// start leaves the old value.
TEST(command_loop, number_entry_gives_value_shown_text_and_saved_bytes) {
  const EntryCase cases[] = {
      // option typed    value  shown     tone text         ticks
      {'F', "44", 200, " 200", "0200,1200,010]", -1},
      {'F', "9e3", 3300, "3300", "3300,1200,010]", -1},
      {'f', "1e3", 1000, "1000", "1000,1200,010]", -1},
      {'F', "-5", 200, " 200", "0200,1200,010]", -1},
      {'F', "2,5", 200, nullptr, "0200,1200,010]", -1},
      {'F', "1e", 200, nullptr, "0200,1200,010]", -1},
      {'F', "inf", 800, nullptr, "0800,1200,010]", -1},  // no number: the old value
      {'F', "nan", 800, nullptr, "0800,1200,010]", -1},
      {'F', "0x", 200, nullptr, "0200,1200,010]", -1},   // reads 0, forced to 200
      {'F', "abc", 800, " 800", "0800,1200,010]", -1},
      {'F', " 900", 900, nullptr, "0900,1200,010]", -1},
      {'H', "0x10", 0.1f, nullptr, "0800,1200,001]", -1},
      {'H', "2,5", 2, " 2.0", "0800,1200,020]", -1},
      {'H', "2.5e", 2.5f, nullptr, "0800,1200,025]", -1},
      {'H', "30", 25.5f, "25.5", "0800,1200,255]", -1},
      {'H', "0", 0.1f, " 0.1", "0800,1200,001]", -1},
      {'L', "INF", 27 / 18.2f, nullptr, nullptr, 26},  // no number: 27 ticks kept, then cut to 26
      {'L', "20", 14, "14.00", nullptr, 254},
      {'L', "0.05", 0.1f, " 0.10", nullptr, 1},
      {'L', "2.5", 2.5f, nullptr, nullptr, 45},
      {'L', "1e1", 10, nullptr, nullptr, 182},  // 181 where the product stays in 80 bits
      {'L', "5", 5, nullptr, nullptr, 91},
      {'L', "12.345", 12.35f, "12.35", nullptr, -1},  // a sixth character replaces the fifth
  };
  for (const EntryCase &c : cases) {
    const std::string what = std::string(1, c.option) + " " + c.typed;
    start({});
    run_keys(entry(c.option, c.typed));
    // Clearing bit 0x20 turns 'f' into 'F' and leaves a capital as it is; this holds for letters
    // only.
    const char letter = static_cast<char>(c.option & ~0x20);
    const float got = letter == 'F'   ? settings.freq1
                      : letter == 'H' ? settings.dauer
                                      : settings.weiter_delay;
    // The tolerance matters for small values such as 12.35. Near 3300 neighbouring floats are
    // about 0.00024 apart, so there it amounts to equality.
    EXPECT_NEAR(got, c.value, 1e-5) << what;
    if (letter == 'L') {
      // The flag is set even where the entry was no number and the old value stayed, as in the INF
      // row.
      EXPECT_TRUE(settings.weiter_delay_edited) << what;
    }
    if (c.shown) {
      const Option &o = *option_for(letter);
      EXPECT_EQ(at(o.col, o.row, std::strlen(c.shown)), c.shown) << what;
    }
    // Until this call the image still holds the tone text and ticks it was loaded with.
    encode_settings();
    if (c.tone) {
      // The length is given because the text in the image has no terminating zero. Its last number
      // counts tenths of a second, so 2.5 is stored as 025.
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(voxam_bin.data()) + 194, 14), c.tone)
          << what;
    }
    if (c.ticks >= 0) {
      // Ticks are seconds times 18.2 with the fraction dropped: 14 gives 254.8 and is stored as
      // 254, 0.1 gives 1.82 and is stored as 1.
      EXPECT_EQ(voxam_bin[327], c.ticks) << what;
    }
  }
}

// Holds copies, not references, so a snapshot taken before a run keeps the old state while the
// globals change.
struct Snapshot {
  Screen screen;
  std::vector<std::string> rows;
  Settings values;
  Bytes image;
};

Snapshot snapshot() {
  std::vector<std::string> rows;
  for (int r = 1; r <= screen_rows; ++r) rows.push_back(row_text(r));
  return {screen, rows, settings, image_bytes()};
}

// Cursor position and write count are left out, because a full turn of a cycle may redraw fields
// and still count as the same; the test of ignored keys compares them itself.
void expect_same(const Snapshot &a, const Snapshot &b, const std::string &what) {
  EXPECT_EQ(a.rows, b.rows) << what;
  EXPECT_EQ(a.screen.shape, b.screen.shape) << what;
  EXPECT_TRUE(a.values == b.values) << what;
  EXPECT_EQ(a.image, b.image) << what;
}

TEST(command_loop, ignored_keys_change_nothing) {
  // The extended keys are chosen for their second codes, which are also letters of options: Del is
  // 83 like 'S', PgDn 81 like 'Q', F7 65 like 'A', F10 68 like 'D', Home 71 like 'G', Up 72 like
  // 'H' and Right 77 like 'M'. A loop that dropped the leading 0 would act on them.
  const int ignored[] = {'0', '9', Esc, ' ', 'N', 'n', 'o', 'P', 'R', 'T', 'z', 3, Enter, 8,
                         127, 128, 0x84, 200, 255, Del, PgDn, F7, F10, Home, Up, Right};
  for (int key : ignored) {
    start({});
    const Snapshot before = snapshot();
    const std::vector<int> keys = {key, 'Q'};
    run_keys(keys);
    EXPECT_EQ(i, 'Q') << key;  // Delete did not save, Page Down did not quit
    const Snapshot after = snapshot();
    expect_same(before, after, "key " + std::to_string(key));
    EXPECT_EQ(after.screen.x, before.screen.x) << key;
    EXPECT_EQ(after.screen.y, before.screen.y) << key;
    // The count also catches a redraw that puts the same characters back, which comparing the
    // contents cannot show.
    EXPECT_EQ(after.screen.cell_writes, before.screen.cell_writes) << key;
    EXPECT_TRUE(after.screen.cells == before.screen.cells) << key;
  }
}

TEST(command_loop, a_full_turn_of_every_cycle_gives_the_start_back) {
  // The start has to be one of the 24 keys. From a value outside them, such as 0, M merely adds
  // one, and 24 steps would not lead back.
  start({.fn_key = 59});
  std::vector<int> keys(24, 'M');
  for (int k = 0; k < 4; ++k) keys.push_back('B');
  keys.push_back('Q');
  const Snapshot before = snapshot();
  run_keys(keys);
  expect_same(before, snapshot(), "24 x M, 4 x B");
}

TEST(command_loop, m_visits_the_24_keys_in_order) {
  start({.fn_key = 59});
  std::vector<int> seen;
  for (int k = 0; k < 24; ++k) {
    // Each run makes one step from where the last one stopped, since start is not called again.
    const std::vector<int> keys = {'M', 'Q'};
    run_keys(keys);
    seen.push_back(settings.fn_key);
  }
  std::vector<int> expected;
  // The list begins at 60 because the first M has already left 59, which therefore comes last. The
  // codes jump from 68 to 133, from 134 to 84 and from 93 to 135, so adding one would not be
  // enough.
  for (int k = 60; k <= 68; ++k) expected.push_back(k);
  expected.insert(expected.end(), {133, 134});
  for (int k = 84; k <= 93; ++k) expected.push_back(k);
  expected.insert(expected.end(), {135, 136, 59});
  EXPECT_EQ(seen, expected);
}

// A damaged tone text can hold numbers far wider than dummy; the entry
// forces them into the limits before they are edited.
TEST(get_number, a_value_too_wide_for_dummy_is_limited_first) {
  const std::pair<const char *, float> cases[] = {
      {"1e30,-1e30,1e30]", 3300}, {"nan,200,10]", 200}, {"123456789012,200,10]", 3300}};
  for (auto [tone, f1] : cases) {
    start({.tone = tone});
    // Esc leaves each entry without typing, so what the settings hold afterwards comes from the
    // limiting alone.
    const std::vector<int> keys = {'F', Esc, 'G', Esc, 'H', Esc, 'Q'};
    run_keys(keys);
    EXPECT_EQ(settings.freq1, f1) << tone;
    EXPECT_GE(settings.freq2, 200.0f) << tone;
    EXPECT_LE(settings.dauer, 25.5f) << tone;
    // H was the last entry, so dummy holds its text of four characters, such as "25.5" for 1e30.
    EXPECT_EQ(std::strlen(dummy), 4u) << tone;
  }
}

TEST(get_number, dummy_holds_the_edit_text_and_ten_spaces) {
  start({});
  // The default image holds 27 ticks, and 27 / 18.2 is about 1.4835, edited with two decimals as
  // "1.48". Enter at once leaves that text and its padding as the entry made them.
  std::vector<int> keys = {'L', Enter, 'Q'};
  run_keys(keys);
  EXPECT_STREQ(dummy, "1.48 ");  // "1.48" and spaces, cut after the width
}

}  // namespace
