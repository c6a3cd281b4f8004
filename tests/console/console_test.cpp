// The console's writing rules, its key protocol, and code page 437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "base/cp437.hpp"
#include "support.hpp"

namespace {

// Writes through the console calls and then inspects the global screen they change: its cells,
// cursor, cursor shape and bell count. That state outlives a test, so console_reset comes first,
// directly or through mark_rows. Keys go the other way, from a script handed to console_script to
// the codes getch returns. Positions count from 1 as in gotoxy, while the cells array counts from
// 0.
struct CellAt {
  int x, y;
  unsigned char ch;
};

struct WriteCase {
  const char *name;
  int x, y;           // where writing starts
  // A std::string with a given length can carry a zero byte, which a plain C string would end at.
  std::string bytes;  // written with putch
  int end_x, end_y;   // the cursor afterwards
  std::vector<CellAt> cells;
  unsigned bells = 0;
};

// Every row starts marked with its letter in column 1, so a scroll shows.
void mark_rows() {
  console_reset();
  // Row 1 gets 'a' and row 25 gets 'y', so after one scroll row 1 shows 'b' and row 24 shows 'y'.
  for (int r = 1; r <= screen_rows; ++r) {
    gotoxy(1, r);
    putch('a' + r - 1);
  }
}

TEST(console, writing_rules) {
  const WriteCase cases[] = {
      {"plain text moves one column on", 5, 3, "AB", 7, 3, {{5, 3, 'A'}, {6, 3, 'B'}}},
      {"wrap after column 80", 80, 1, "XY", 2, 2, {{80, 1, 'X'}, {1, 2, 'Y'}}},
      {"column 80 of row 24 does not scroll", 80, 24, "X", 1, 25, {{80, 24, 'X'}, {1, 1, 'a'}}},
      {"column 80 of row 25 scrolls", 80, 25, "X", 1, 25,
       {{80, 24, 'X'}, {1, 24, 'y'}, {1, 25, ' '}, {1, 1, 'b'}}},
      {"bell rings and writes nothing", 4, 4, "\a", 4, 4, {{4, 4, ' '}}, 1},
      {"backspace moves left", 5, 2, "\b", 4, 2, {{4, 2, ' '}, {5, 2, ' '}}},
      {"backspace never past column 1", 1, 2, "\b\b", 1, 2, {{1, 2, 'b'}}},
      {"line feed keeps the column", 7, 5, "\n", 7, 6, {{7, 5, ' '}}},
      {"line feed below row 25 scrolls", 7, 25, "\nZ", 8, 25, {{1, 24, 'y'}, {7, 25, 'Z'}, {1, 1, 'b'}}},
      {"carriage return to column 1", 9, 6, "\rQ", 2, 6, {{1, 6, 'Q'}}},
      {"a zero byte is a cell of its own", 3, 7, std::string("\0Z", 2), 5, 7, {{3, 7, 0}, {4, 7, 'Z'}}},
      {"other control codes are glyphs", 3, 8, "\x01\x1b\x7f", 6, 8, {{3, 8, 1}, {4, 8, 27}, {5, 8, 127}}},
      {"high bytes are glyphs", 3, 9, "\xB3\xCD", 5, 9, {{3, 9, 0xB3}, {4, 9, 0xCD}}},
  };
  for (const WriteCase &c : cases) {
    mark_rows();
    gotoxy(c.x, c.y);
    // Where char is signed, 0xB3 is a negative value here, and the cell must still hold 0xB3.
    for (char b : c.bytes) putch(b);
    EXPECT_EQ(screen.x, c.end_x) << c.name;
    EXPECT_EQ(screen.y, c.end_y) << c.name;
    for (const CellAt &cell : c.cells)
      EXPECT_EQ(screen.cells[cell.y - 1][cell.x - 1].ch, cell.ch)
          << c.name << " at " << cell.x << "," << cell.y;
    EXPECT_EQ(screen.bells, c.bells) << c.name;
  }
}

TEST(console, gotoxy_off_the_screen_leaves_the_cursor) {
  console_reset();
  gotoxy(10, 10);
  // The first four pairs lie one step outside one edge with the other coordinate valid, so a
  // gotoxy that took over just the valid half would be noticed.
  for (auto [x, y] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
    gotoxy(x, y);
    EXPECT_EQ(screen.x, 10);
    EXPECT_EQ(screen.y, 10);
  }
}

TEST(console, intensity_applies_to_later_output_and_clrscr_homes) {
  console_reset();
  gotoxy(1, 1);
  lowvideo();
  cputs("lo");
  highvideo();
  cputs("HI");
  // "%5.2f" pads 1.5 to " 1.50", so with "HI" and "|42" ten bright characters follow the two dim
  // ones.
  cprintf("%5.2f|%d", 1.5, 42);
  EXPECT_EQ(row_text(1).substr(0, 12), "loHI 1.50|42");
  EXPECT_EQ(row_high(1).substr(0, 12), "001111111111");
  clrscr();
  EXPECT_EQ(row_text(1), std::string(80, ' '));
  EXPECT_EQ(screen.x, 1);
  EXPECT_EQ(screen.y, 1);
}

TEST(console, cursor_shapes) {
  console_reset();
  for (int shape : {0, 1, 2}) {
    _setcursortype(shape);
    EXPECT_EQ(screen.shape, shape);
  }
  _setcursortype(7);  // not a shape: ignored
  EXPECT_EQ(screen.shape, 2);
}

TEST(console, getch_hands_out_extended_keys_as_two_codes) {
  const int keys[] = {'a', extended(71), 0, 83, 255};
  console_script(keys);
  std::vector<int> codes;
  // Five keys give six codes, since extended(71) arrives as 0 and then 71, while the plain 0 stays
  // a single code.
  for (int k = 0; k < 6; ++k) codes.push_back(getch());
  EXPECT_EQ(codes, (std::vector<int>{'a', 0, 71, 0, 83, 255}));
  EXPECT_FALSE(console_script_exhausted());
  // The script counts as exhausted only when a key is asked for beyond its end, not when the last
  // one is taken.
  getch();
  EXPECT_TRUE(console_script_exhausted());
}

TEST(cp437, glyphs_of_the_form_and_the_blank_zero) {
  const std::pair<unsigned char, char32_t> cases[] = {
      {0, U' '},      {'A', U'A'},     {0xB3, U'│'}, {0xCD, U'═'}, {0xD5, U'╒'},
      {0xB8, U'╕'},   {0xD4, U'╘'},    {0xBE, U'╛'}, {0x84, U'ä'}, {1, U'☺'},
      {127, U'⌂'},    {0xFF, U'\u00A0'}, {0xE1, U'ß'},
  };
  for (auto [b, u] : cases) EXPECT_EQ(cp437_to_unicode(b), u) << int(b);
}

TEST(cp437, typed_characters_map_back_to_the_code_page) {
  const std::pair<char32_t, int> cases[] = {
      {U'ä', 132}, {U'ö', 148}, {U'ü', 129}, {U'Ä', 142}, {U'Ö', 153},
      {U'Ü', 154}, {U'ß', 225}, {U'a', 'a'}, {U'€', -1},  {U'✓', -1},
  };
  for (auto [u, b] : cases) EXPECT_EQ(cp437_from_unicode(u), b) << int(u);
  // The round trip shows that no two bytes of the upper half share a character. Byte 0 could not
  // pass it, as it is shown as a space.
  for (int b = 128; b < 256; ++b)
    EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<unsigned char>(b))), b);
}

}  // namespace
