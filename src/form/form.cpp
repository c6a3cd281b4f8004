// The form as data: the labels, the frame and the value texts in code page
// 437, drawn through the console operations.
#include "form/form.hpp"

#include <cstring>

#include "console/console.hpp"
#include "image/settings.hpp"

namespace {

struct Label {
  int row, col;
  const char *text;
};

// row col  text (low intensity, drawn in this order)
constexpr Label labels[] = {
    {3, 3, "A) Modemtyp :"},
    {4, 3, "B) Antwortmodus :"},
    {6, 3, "Soll keine Ansage erfolgen, ist das jeweilige Feld leer zu lassen :"},
    {7, 3, "C) Sprachdatei \"Hallo\" :"},
    {8, 3, "D)  \"Ich leite weiter\" :"},
    {10, 3, "E) Piepton nach \"Hallo\" : "},
    {11, 3, "F)    Frequenz 1 :      Hz  (im Bereich von 200 Hz bis 3300 Hz)"},
    {12, 3, "G)    Frequenz 2 :      Hz  (wird gleichzeitig zu Frequenz 1 erzeugt)"},
    {13, 3, "H)    Dauer      :      s"},
    {15, 3, "I) Weiterbehandlung des Anrufs ueber :"},
    {16, 3, "J)    Modembefehl zum Weiterleiten : AT"},
    {17, 3, "K)    Modembefehl zum Auflegen danach : AT"},
    {18, 3, "L)    Verzoegerung zwischen diesen beiden Modemkommandos :       s"},
    {19, 3, "M)    Zu simulierende Funktionstaste :"},
    {21, 3, "S) Konfiguration beenden, Aenderungen speichern"},
    {22, 3, "Q) Konfiguration beenden, Aenderungen nicht speichern"},
};

constexpr char title[] =
    "\xD5\xCD VoxAm 1.00 Konfiguration - "
    "Einstellungen des Anrufbeantworters bearbeiten "
    " \xCD\xB8";
constexpr char footer[] =
    "\xD4\xCD W\x84hlen Sie mit den Tasten A bis M, S, Q, die zu aendernde"
    " Option aus \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE";
constexpr char side_bar[] = "\xB3";
static_assert(sizeof title - 1 == screen_cols);
static_assert(sizeof footer - 1 == screen_cols);

constexpr int bar_first_row = 2, bar_last_row = 23;

constexpr const char *modem_texts[] = {"ZyXEL U1496 B/E/S     ",
                                       "ZyXEL U1496 B/E/S Plus"};
constexpr const char *answer_texts[] = {
    "nur Ansage \"Hallo\", auflegen             ",
    "\"Hallo\", \"Ich leite weiter\", weiterleiten",
    "Unterscheidung Sprache/Daten             ",
    "Unterscheidung Sprache/Daten/Fax         ",
};
constexpr const char *beep_texts[] = {"Aus", "An "};
constexpr const char *weiter_texts[] = {"Simulation einer Funktionstaste",
                                        "Nebenstellenanlage             "};

struct FnKeyRange {
  int below;  // first scan code no longer in this range
  const char *prefix;
  int minus;  // subtracted to give the number shown
  const char *pad;
};

// Tested in order, with signed comparisons. The pads make every name 9 or
// 10 wide, so a redraw leaves nothing of the last one behind.
constexpr FnKeyRange fn_key_ranges[] = {
    {69, "F", 58, "       "},
    {94, "Shift-F", 83, " "},
    {135, "F", 122, "       "},
    {32767 + 1, "Shift-F", 124, ""},
};

void draw_frame() {
  gotoxy(1, 1);
  cputs(title);
  gotoxy(1, 24);
  cputs(footer);
  for (int row = bar_first_row; row <= bar_last_row; ++row) {
    gotoxy(1, row);
    cputs(side_bar);
    gotoxy(screen_cols, row);
    cputs(side_bar);
  }
}

}  // namespace

void show_modem() {
  gotoxy(17, 3);
  cputs(modem_texts[plus != 0]);
}

void show_answer_mode() {
  gotoxy(21, 4);
  // Only the four modes have a text; the loop never gives another.
  if (answer_mode >= 0 && answer_mode <= 3) cputs(answer_texts[answer_mode]);
}

void show_beep_onoff() {
  gotoxy(29, 10);
  cputs(beep_texts[beep != 0]);
}

void show_freq1() {
  gotoxy(22, 11);
  cprintf("%4.0f", static_cast<double>(freq1));
}

void show_freq2() {
  gotoxy(22, 12);
  cprintf("%4.0f", static_cast<double>(freq2));
}

void show_dauer() {
  gotoxy(22, 13);
  cprintf("%4.1f", static_cast<double>(dauer));
}

void show_weiter_mode() {
  gotoxy(42, 15);
  cputs(weiter_texts[weiter_mode != 0]);
}

void show_weiter_delay() {
  gotoxy(60, 18);
  cprintf("%5.2f", static_cast<double>(weiter_delay));
}

void show_fn_key() {
  gotoxy(42, 19);
  for (const FnKeyRange &r : fn_key_ranges) {
    if (fn_key < r.below) {
      cprintf("%s%d%s", r.prefix, fn_key - r.minus, r.pad);
      return;
    }
  }
}

void show_string(std::int16_t x, std::int16_t y, std::int16_t len, const char *str) {
  gotoxy(x, y);
  for (int k = 0; k < len; ++k) putch(str[k]);
}

void draw_form() {
  clrscr();
  lowvideo();
  for (const Label &l : labels) {
    gotoxy(l.col, l.row);
    cputs(l.text);
  }
  highvideo();
  draw_frame();
  show_modem();
  show_answer_mode();
  show_string(28, 7, file_name_width, hallo_file);
  show_string(28, 8, file_name_width, weiter_file);
  show_beep_onoff();
  show_freq1();
  show_freq2();
  show_dauer();
  show_weiter_mode();
  show_string(42, 16, weiter_cmd_width, weiter_cmd);
  show_string(45, 17, hangup_cmd_width + 1, hangup_cmd);
  show_weiter_delay();
  show_fn_key();
  _setcursortype(shape_hidden);
}
