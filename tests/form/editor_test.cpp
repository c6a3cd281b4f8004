// The field line editor: a table of key sequences, what each redraws, and
// a property test over random fields and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "form/editor.hpp"
#include "support.hpp"

namespace {

constexpr int Home = extended(71), Left = extended(75), Right = extended(77),
              End = extended(79), Ins = extended(82), Del = extended(83),
              Up = extended(72), F1 = extended(59);
constexpr int Enter = 13, Esc = 27, Bs = 8, Tab = 9;

constexpr char guard = '\x5A';

struct EditCase {
  const char *name;
  std::string start;  // the field; its size is the width
  std::vector<int> keys;
  std::string bytes;  // the field afterwards
  int pos;            // cursor column - x afterwards (Esc leaves it behind the field)
};

struct Edited {
  std::string bytes;
  std::string row;  // the field's cells on screen
  int pos;
  bool guard_intact;
};

// Runs get_string on a copy of `start` at column 10, row 5, with guard bytes
// behind the field.
Edited edit(const std::string &start, const std::vector<int> &keys, int x = 10, int y = 5) {
  console_reset();
  highvideo();
  console_script(keys);
  char buf[64];
  std::memset(buf, guard, sizeof buf);
  std::memcpy(buf, start.data(), start.size());
  const auto w = static_cast<std::int16_t>(start.size());
  get_string(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), w, buf);
  EXPECT_FALSE(console_script_exhausted());
  EXPECT_EQ(screen.shape, shape_hidden);
  std::string row;
  for (int k = 0; k < w; ++k) row += static_cast<char>(screen.cells[y - 1][x - 1 + k].ch);
  bool intact = true;
  for (std::size_t k = start.size(); k < sizeof buf; ++k) intact &= buf[k] == guard;
  return {std::string(buf, start.size()), row, screen.x - x, intact};
}

TEST(get_string, key_sequences) {
  using namespace std::string_literals;
  const EditCase cases[] = {
      {"empty field: cursor at 0", "     ", {Enter}, "     ", 0},
      {"text then spaces: cursor after the text", "ab   ", {Enter}, "ab   ", 2},
      {"last byte text: cursor on it", "abcde", {Enter}, "abcde", 4},
      {"a zero byte counts as text", "ab\0  "s, {Enter}, "ab\0  "s, 3},
      {"End on a blank field stays at 0", "   ", {End, Enter}, "   ", 0},
      {"first printable clears the field", "hello", {'X', Enter}, "X    ", 1},
      {"first printable, width 1", "a", {'X', Enter}, "X", 0},
      {"first Tab clears and types nothing", "hello", {Tab, Enter}, "     ", 0},
      {"first Tab, then Esc gives the text back", "hello", {Tab, 'Q', Esc}, "hello", 5},
      {"first code above 126 clears too", "hello", {200, Enter}, "     ", 0},
      {"first Home keeps the text, insert pushes out", "hello", {Home, 'X', Enter}, "Xhell", 1},
      {"first End, then typing", "ab   ", {End, 'X', Enter}, "abX  ", 3},
      {"first Ins: overwrite at the last position", "hello", {Ins, 'X', Enter}, "hellX", 4},
      {"first Backspace removes before the end", "abc  ", {Bs, Enter}, "ab   ", 2},
      {"first Backspace at 0 does nothing", "     ", {Bs, Enter}, "     ", 0},
      {"first Esc: unchanged, cursor left behind it", "abc  ", {Esc}, "abc  ", 5},
      {"first function key does not clear", "abc  ", {F1, 'X', Enter}, "abcX ", 4},
      {"typing at the last position replaces it", "abcd ", {End, 'X', 'Y', Enter}, "abcdY", 4},
      {"same in overwrite mode", "abcd ", {Ins, End, 'X', 'Y', Enter}, "abcdY", 4},
      {"Backspace at the last position", "abcd ", {End, 'X', Bs, Enter}, "abcX ", 3},
      {"Del at the last position blanks it", "abcde", {Del, Enter}, "abcd ", 4},
      {"Del at the first position", "abcde", {Home, Del, Enter}, "bcde ", 0},
      {"Backspace at the first position", "abcde", {Home, Bs, Enter}, "abcde", 0},
      {"Left stops at 0", "abc", {Home, Left, Left, Enter}, "abc", 0},
      {"Right stops at the last position", "a  ", {Home, Right, Right, Right, Enter}, "a  ", 2},
      {"Ins twice is insert again", "abcde", {Home, Ins, Ins, 'X', Enter}, "Xabcd", 1},
      {"overwrite replaces and moves on", "abcde", {Home, Ins, 'X', 'Y', Enter}, "XYcde", 2},
      {"insert in the middle", "ace  ", {Home, Right, 'b', Right, 'd', Enter}, "abcde", 4},
      {"codes 127 to 255 type nothing", "ab   ", {Home, 127, 128, 0x84, 255, Enter}, "ab   ", 0},
      {"unknown extended keys do nothing", "ab   ", {Home, Up, F1, extended(0), Enter}, "ab   ", 0},
      {"Esc after many changes restores every byte", "hi  \xB3"s,
       {Home, 'x', Del, Ins, 'y', End, Bs, 'z', Esc}, "hi  \xB3"s, 5},
      {"zero byte inside is shifted like text", "a\0b  "s, {Home, Del, Enter}, "\0b   "s, 0},
      {"width 1 keeps replacing its byte", " ", {'a', 'b', 'c', Enter}, "c", 0},
  };
  for (const EditCase &c : cases) {
    Edited e = edit(c.start, c.keys);
    EXPECT_EQ(e.bytes, c.bytes) << c.name;
    EXPECT_EQ(e.row, c.bytes) << c.name;
    EXPECT_EQ(e.pos, c.pos) << c.name;
    EXPECT_TRUE(e.guard_intact) << c.name;
  }
}

// Cells written by each key, read at the following key.
std::vector<unsigned long> write_counts;
unsigned long writes_before = 0;
const int *redraw_keys = nullptr;
std::size_t redraw_next = 0;

int counting_source() {
  write_counts.push_back(screen.cell_writes - writes_before);
  writes_before = screen.cell_writes;
  return redraw_keys[redraw_next++];
}

TEST(get_string, redraws_only_what_changed) {
  // width 10, "abc": entry shows 10 cells; Home/arrows/Ins nothing;
  // overwrite one cell; insert at p redraws p+1.. and the character;
  // Del at p redraws p..; Backspace from the new pos; Esc the whole field.
  static const int keys[] = {Home, Right, Ins, 'x', Ins, 'y', Left, Del, Bs, End, Esc};
  const std::vector<unsigned long> expected = {10, 0, 0, 0, 1, 0, 7 + 1, 0, 8, 9, 0, 10};
  console_reset();
  console_attach(counting_source, nullptr);
  redraw_keys = keys;
  redraw_next = 0;
  write_counts.clear();
  writes_before = 0;
  char field[10];
  std::memcpy(field, "abc       ", 10);
  get_string(5, 3, 10, field);
  write_counts.push_back(screen.cell_writes - writes_before);
  // One count per key read from the source (an extended key's second code
  // is not read from it), then the count of the last key.
  EXPECT_EQ(write_counts, expected);
}

// ---------------------------------------------------------------- property

struct Watch {
  int x, y, w;
  const char *field;
  bool ok = true;
} watch;

// Before every key: the row shows the field and the cursor is inside it.
void check_invariants() {
  for (int k = 0; k < watch.w; ++k)
    if (screen.cells[watch.y - 1][watch.x - 1 + k].ch != static_cast<unsigned char>(watch.field[k]))
      watch.ok = false;
  if (screen.y != watch.y || screen.x < watch.x || screen.x > watch.x + watch.w - 1) watch.ok = false;
  if (screen.shape != shape_block) watch.ok = false;
}

// Any byte but the four that move the cursor when shown.
unsigned char field_byte(std::mt19937 &rng) {
  for (;;) {
    auto b = static_cast<unsigned char>(rng());
    if (b != 7 && b != 8 && b != 10 && b != 13) return b;
  }
}

TEST(get_string, random_keys_keep_the_field_the_screen_and_esc) {
  std::mt19937 rng(4711);
  for (int round = 0; round < 20000; ++round) {
    const int w = 1 + static_cast<int>(rng() % 50);
    const int x = 1 + static_cast<int>(rng() % static_cast<unsigned>(81 - w));
    // Row 25 only short of column 80: a cell written there scrolls the screen.
    int y = 1 + static_cast<int>(rng() % 25);
    if (y == 25 && x + w - 1 == 80) y = 24;
    char buf[64];
    for (char &b : buf) b = static_cast<char>(field_byte(rng));
    const std::string before(buf, sizeof buf);

    // Half the rounds end with Esc and hold no Enter or Esc before it.
    const bool esc_run = round % 2 == 0;
    std::vector<int> keys;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      int code = static_cast<int>(rng() % 256);
      if (esc_run && (code == 13 || code == 27)) continue;
      keys.push_back(code);
      if (code == 0) {
        int scan = static_cast<int>(rng() % 2 ? 71 + rng() % 13 : rng() % 256);
        if (esc_run && scan == 13) scan = 71;
        keys.push_back(scan);
      }
    }
    keys.push_back(esc_run ? 27 : 13);
    keys.push_back(27);  // ends a run that stopped in an extended key

    console_reset();
    console_script(keys, check_invariants);
    watch = {x, y, w, buf};
    get_string(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
               static_cast<std::int16_t>(w), buf);
    ASSERT_TRUE(watch.ok) << "round " << round;
    ASSERT_EQ(std::string(buf + w, sizeof buf - static_cast<std::size_t>(w)),
              before.substr(static_cast<std::size_t>(w)))
        << "round " << round;
    for (int k = 0; k < w; ++k)
      ASSERT_EQ(screen.cells[y - 1][x - 1 + k].ch, static_cast<unsigned char>(buf[k]));
    if (esc_run) {
      ASSERT_EQ(std::string(buf, sizeof buf), before) << "round " << round;
    }
  }
}

}  // namespace
