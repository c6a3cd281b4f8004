// The form: every cell of the drawn screen, text and intensity, for three
// images; then the renderers' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "form/form.hpp"
#include "image/settings.hpp"
#include "support.hpp"

namespace {

// A run of cells starting at a 1-based row and column. The text holds one byte per cell, so its
// size is also its width on screen.
struct Piece {
  int row, col;
  std::string text;  // code page 437
  bool high;
};

// The values one image shows, as the form must write them.
struct Values {
  // Each string carries its trailing blanks, because a field's blanks are drawn in high intensity
  // too: "HALLO.VOC" without its 41 blanks would match the text but fail the intensity check.
  std::string modem, answer, hallo, weiter, beep, f1, f2, dauer, method, cmd, hangup,
      delay, fn_key;
};

// Labels come before values because a later piece overwrites an earlier one. The delay needs this:
// its label has the colon in column 60, where the five-cell value starts, so the value's leading
// cell replaces it.
std::vector<Piece> expected_pieces(const Values &v) {
  std::vector<Piece> p = {
      {1, 1, cp("╒═ VoxAm 1.00 Konfiguration - Einstellungen des Anrufbeantworters bearbeiten  ═╕"), true},
      {24, 1, cp("╘═ Wählen Sie mit den Tasten A bis M, S, Q, die zu aendernde Option aus ═══════╛"), true},
      {3, 3, "A) Modemtyp :", false},
      {4, 3, "B) Antwortmodus :", false},
      {6, 3, "Soll keine Ansage erfolgen, ist das jeweilige Feld leer zu lassen :", false},
      {7, 3, "C) Sprachdatei \"Hallo\" :", false},
      {8, 3, "D)  \"Ich leite weiter\" :", false},
      {10, 3, "E) Piepton nach \"Hallo\" : ", false},
      {11, 3, "F)    Frequenz 1 :      Hz  (im Bereich von 200 Hz bis 3300 Hz)", false},
      {12, 3, "G)    Frequenz 2 :      Hz  (wird gleichzeitig zu Frequenz 1 erzeugt)", false},
      {13, 3, "H)    Dauer      :      s", false},
      {15, 3, "I) Weiterbehandlung des Anrufs ueber :", false},
      {16, 3, "J)    Modembefehl zum Weiterleiten : AT", false},
      {17, 3, "K)    Modembefehl zum Auflegen danach : AT", false},
      {18, 3, "L)    Verzoegerung zwischen diesen beiden Modemkommandos :       s", false},
      {19, 3, "M)    Zu simulierende Funktionstaste :", false},
      {21, 3, "S) Konfiguration beenden, Aenderungen speichern", false},
      {22, 3, "Q) Konfiguration beenden, Aenderungen nicht speichern", false},
      {3, 17, v.modem, true},   {4, 21, v.answer, true}, {7, 28, v.hallo, true},
      {8, 28, v.weiter, true},  {10, 29, v.beep, true},  {11, 22, v.f1, true},
      {12, 22, v.f2, true},     {13, 22, v.dauer, true}, {15, 42, v.method, true},
      {16, 42, v.cmd, true},    {17, 45, v.hangup, true}, {18, 60, v.delay, true},
      {19, 42, v.fn_key, true},
  };
  for (int row = 2; row <= 23; ++row) {
    p.push_back({row, 1, cp("│"), true});
    p.push_back({row, 80, cp("│"), true});
  }
  return p;
}

void expect_form(const Values &v) {
  // The expected screen starts as blanks in normal intensity, so stray output fails in any cell no
  // piece covers, including the whole of row 25. In the intensity map '1' is high and '0' normal.
  std::vector<std::string> text(25, std::string(80, ' ')), high(25, std::string(80, '0'));
  for (const Piece &p : expected_pieces(v)) {
    // Replacing as many characters as are put in keeps each row at 80. This holds only while a
    // piece ends by column 80.
    text[p.row - 1].replace(p.col - 1, p.text.size(), p.text);
    high[p.row - 1].replace(p.col - 1, p.text.size(), std::string(p.text.size(), p.high ? '1' : '0'));
  }
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(row_text(row), text[row - 1]) << "row " << row;
    EXPECT_EQ(row_high(row), high[row - 1]) << "row " << row;
  }
  // The form must also leave the console with the cursor hidden and high intensity selected.
  EXPECT_EQ(screen.shape, shape_hidden);
  EXPECT_EQ(screen.high, intensity_high);
}

// The text must not be longer than the width: the unsigned difference would wrap round to a huge
// count.
std::string padded(const std::string &s, std::size_t width) {
  return s + std::string(width - s.size(), ' ');
}

void draw(const Bytes &image) {
  load(image);
  draw_form();
}

TEST(draw_form, sample_like_image) {
  draw(make_image({}));
  expect_form({"ZyXEL U1496 B/E/S Plus", "\"Hallo\", \"Ich leite weiter\", weiterleiten",
               padded("HALLO.VOC", 50), padded("WEITER.VOC", 50), "An ", " 800", "1200",
               " 1.0", "Nebenstellenanlage             ", padded("DT**21", 35),
               padded("H0", 32) + "#", " 1.48", "F2       "});
}

// The hangup command fills all 32 of its characters here, so byte185, the 'E', follows with no gap
// as the 33rd cell.
TEST(draw_form, other_choices_a_zero_byte_and_a_full_hangup_command) {
  Bytes b = make_image({.tone = "0200,3300,015]",
                        .hallo = "",
                        .weiter = "A",
                        .hangup_cmd = "Z123456789012345678901234567890Y",
                        .byte185 = 'E',
                        .method = 0,
                        .beep = 0,
                        .select = 's',
                        .modem = 0,
                        .delay = 255,
                        .fn_key = 136});
  // The field's first cell is byte 209, so 'x' at 210 lands in the second cell and 'y' at 213 in
  // the fifth, giving " x  y".
  b[210] = 'x';
  b[212] = 0;  // a zero inside the text shows as a blank, the rest follows
  b[213] = 'y';
  draw(b);
  expect_form({"ZyXEL U1496 B/E/S     ", "nur Ansage \"Hallo\", auflegen             ",
               padded(" x  y", 50), padded("A", 50), "Aus", " 200", "3300", " 1.5",
               "Simulation einer Funktionstaste", padded("DT**21", 35),
               "Z123456789012345678901234567890YE", "14.01", "Shift-F12"});
}

// An all-zero function key is numbered like the low codes, 0 - 58, hence F-58.
TEST(draw_form, empty_image) {
  draw({});
  expect_form({"ZyXEL U1496 B/E/S     ", "Unterscheidung Sprache/Daten             ",
               std::string(50, ' '), std::string(50, ' '), "Aus", "   0", "   0", " 0.0",
               "Simulation einer Funktionstaste", std::string(35, ' '), std::string(33, ' '),
               " 0.00", "F-58       "});
}

// ---------------------------------------------------------------- renderers

std::string at(int col, int row, int n) { return row_text(row).substr(col - 1, n); }

// The number is the code less an offset that depends on its range: 58 up to 68, 83 up to 93, 122
// up to 134, then 124. So 69 gives 69 - 83 = -14 and 94 gives 94 - 122 = -28, while 133 gives 11
// and 255 gives 131.
TEST(show_fn_key, names_of_every_range) {
  const std::pair<int, const char *> cases[] = {
      {59, "F1       "},         {68, "F10       "},  {69, "Shift-F-14 "},
      {84, "Shift-F1 "},         {93, "Shift-F10 "},  {94, "F-28       "},
      {133, "F11       "},       {134, "F12       "}, {135, "Shift-F11"},
      {136, "Shift-F12"},        {255, "Shift-F131"},
  };
  for (auto [key, name] : cases) {
    console_reset();
    settings.fn_key = static_cast<std::int16_t>(key);
    show_fn_key();
    const int n = static_cast<int>(std::strlen(name));
    // The extra cell behind the name must still be blank from the reset, so a name written too
    // long fails.
    EXPECT_EQ(at(42, 19, n + 1), std::string(name) + " ") << key;
    EXPECT_EQ(screen.x, 42 + n) << key;  // just behind the name
  }
}

// The console is not reset between the two calls, so the second name has to cover the first by
// itself. Column 51 is the cell right behind a nine-character name such as Shift-F10, which fills
// 42 to 50.
TEST(show_fn_key, longer_name_replaced_by_shorter_leaves_nothing_behind) {
  const std::pair<int, int> changes[] = {{68, 133}, {93, 135}, {136, 59}};
  for (auto [from, to] : changes) {
    console_reset();
    settings.fn_key = static_cast<std::int16_t>(from);
    show_fn_key();
    settings.fn_key = static_cast<std::int16_t>(to);
    show_fn_key();
    EXPECT_EQ(at(51, 19, 1), " ") << from << " -> " << to;
  }
}

TEST(renderers, modem_ends_in_column_38_and_delay_covers_the_colon) {
  load(make_image({}));
  draw_form();
  // The field is 22 cells from column 17, so the cursor stops in 39 for either text. Starting with
  // 0 makes the blanks erase the "Plus" that draw_form wrote, and 2 shows that any nonzero value
  // counts as set.
  for (int p : {0, 1, 2}) {
    settings.plus = static_cast<std::int16_t>(p);
    show_modem();
    EXPECT_EQ(screen.x, 39);
    EXPECT_EQ(at(17, 3, 22), p ? "ZyXEL U1496 B/E/S Plus" : "ZyXEL U1496 B/E/S     ");
  }
  settings.weiter_delay = 1.5f;
  show_weiter_delay();
  EXPECT_EQ(at(58, 18, 11), "s  1.50   s");
}

TEST(show_string, writes_exactly_len_bytes_or_only_places_the_cursor) {
  console_reset();
  // There is no terminator, and 'c' and 'd' lie beyond the length of 3, so only the length can
  // stop the output.
  const char text[] = {'a', 0, 'b', 'c', 'd'};
  show_string(10, 5, 3, text);
  EXPECT_EQ(at(9, 5, 6), " a b  ");
  // The zero is stored in the cell as it is; row_text merely reads it as a blank.
  EXPECT_EQ(screen.cells[4][10].ch, 0);
  EXPECT_EQ(screen.x, 13);
  show_string(30, 6, 0, text);
  show_string(31, 7, -4, text);
  EXPECT_EQ(screen.x, 31);
  EXPECT_EQ(screen.y, 7);
  EXPECT_EQ(row_text(6), std::string(80, ' '));
}

// The title has 47 cells between its 30-cell start and 3-cell end. The long path has 79
// characters, so its first 35 give way to three dots and the last 44 stay, which keeps the file
// name visible. In the last path the two UTF-8 bytes of the umlaut become one code page 437 byte
// and the escape byte becomes a question mark, leaving 19 cells.
TEST(draw_form, the_title_names_the_file_shortened_at_the_left) {
  const std::string start = cp("╒═ VoxAm 1.00 Konfiguration - "), end = cp(" ═╕");
  const std::string long_path = "/media/anna/USB-STICK/modkit/" + std::string(40, 'd') + "/VOXAM.COM";
  const std::pair<std::string, std::string> cases[] = {
      {"/mnt/c/VOXAM.COM", "/mnt/c/VOXAM.COM" + std::string(47 - 16, ' ')},
      {long_path, "..." + long_path.substr(long_path.size() - 44)},
      {"/tmp/M\xc3\xbcller\x1b[2J.COM", "/tmp/M\x81ller?[2J.COM" + std::string(47 - 19, ' ')},
  };
  for (const auto &[path, notice] : cases) {
    load(make_image({}));
    // The notice has to be set before draw_form, which writes the title row.
    set_title_notice(path.c_str());
    draw_form();
    EXPECT_EQ(row_text(1), start + notice + end) << path;
  }
  // The other draw_form tests expect the standard title, so the last path must not stay set after
  // this one.
  set_title_notice(nullptr);
}

}  // namespace
