// The form as data: the labels, the frame and the value texts in code page
// 437, drawn through the console operations.
#include "form/form.hpp"

#include <cstdio>
#include <cstring>

#include "console/console.hpp"
#include "base/cp437.hpp"
#include "base/utf8.hpp"
#include "form/options.hpp"
#include "image/setting_table.hpp"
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

constexpr char title_start[] = "\xD5\xCD VoxAm 1.00 Konfiguration - ";
constexpr char title_end[] = " \xCD\xB8";
constexpr std::size_t notice_width = 47;
constexpr char default_notice[] = "Einstellungen des Anrufbeantworters bearbeiten ";
char notice[notice_width + 1] = "Einstellungen des Anrufbeantworters bearbeiten ";
static_assert(sizeof default_notice == notice_width + 1);
static_assert(sizeof title_start - 1 + notice_width + sizeof title_end - 1 == screen_cols);
constexpr char footer[] =
    "\xD4\xCD W\x84hlen Sie mit den Tasten A bis M, S, Q, die zu aendernde"
    " Option aus \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE";
constexpr char side_bar[] = "\xB3";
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
constexpr const std::int16_t (&fn)[fn_key_count] = fn_key_cycle.code;
constexpr std::size_t shift = fn_key_shifted;
constexpr FnKeyRange fn_key_ranges[] = {
    {fn[9] + 1, "F", fn[0] - 1, "       "},              // F1..F10
    {fn[shift + 9] + 1, "Shift-F", fn[shift] - 1, " "},  // Shift-F1..F10
    {fn[11] + 1, "F", fn[10] - 11, "       "},           // F11, F12
    {32767 + 1, "Shift-F", fn[shift + 10] - 11, ""},     // Shift-F11, F12
};

void draw_frame() {
  gotoxy(1, 1);
  cputs(title_start);
  cputs(notice);
  cputs(title_end);
  gotoxy(1, 24);
  cputs(footer);
  for (int row = bar_first_row; row <= bar_last_row; ++row) {
    gotoxy(1, row);
    cputs(side_bar);
    gotoxy(screen_cols, row);
    cputs(side_bar);
  }
}

// The cursor at the value of an option, as the option table places it.
const Option &place(char letter) {
  const Option &o = *option_for(letter);
  gotoxy(o.col, o.row);
  return o;
}

// A number right-aligned in its shown width, with its edit decimals:
// "%4.0f", "%4.1f" or "%5.2f".
void show_number(char letter, float value) {
  const Option &o = place(letter);
  cprintf("%*.*f", o.shown, o.decimals, static_cast<double>(value));
}

}  // namespace

void show_modem() {
  place('A');
  cputs(modem_texts[settings.plus != 0]);
}

void show_answer_mode() {
  place('B');
  // Only the four modes have a text; the loop never gives another.
  const std::int16_t mode = settings.answer_mode;
  if (mode >= 0 && mode <= 3) cputs(answer_texts[mode]);
}

void show_beep_onoff() {
  place('E');
  cputs(beep_texts[settings.beep != 0]);
}

void show_freq1() { show_number('F', settings.freq1); }
void show_freq2() { show_number('G', settings.freq2); }
void show_dauer() { show_number('H', settings.dauer); }

void show_weiter_mode() {
  place('I');
  cputs(weiter_texts[settings.weiter_mode != 0]);
}

void show_weiter_delay() { show_number('L', settings.weiter_delay); }

void show_fn_key() {
  place('M');
  for (const FnKeyRange &r : fn_key_ranges) {
    if (settings.fn_key < r.below) {
      cprintf("%s%d%s", r.prefix, settings.fn_key - r.minus, r.pad);
      return;
    }
  }
}

void show_string(std::int16_t x, std::int16_t y, std::int16_t len, const char *str) {
  gotoxy(x, y);
  for (int k = 0; k < len; ++k) putch(str[k]);
}

namespace {

// Each character of the path as its code page 437 byte; a control, a byte
// that is not UTF-8 or a character the page lacks as '?'.
std::size_t path_as_cp437(const char *path, unsigned char *out, std::size_t size) {
  const auto *s = reinterpret_cast<const unsigned char *>(path);
  std::size_t n = 0, left = std::strlen(path);
  while (left > 0 && n < size) {
    char32_t c = 0;
    std::size_t used = utf8_decode(s, left, c);
    const int b = used == 0 ? -1 : c < 0x80 ? static_cast<int>(c)
                                 : c >= 0xA0 ? cp437_from_unicode(c) : -1;
    if (used == 0) used = 1;
    out[n++] = b >= 32 && b != 127 ? static_cast<unsigned char>(b) : '?';
    s += used;
    left -= used;
  }
  return n;
}

}  // namespace

void set_title_notice(const char *path, const char *warning) {
  if (!path) {
    std::memcpy(notice, default_notice, sizeof notice);
    return;
  }
  const std::size_t lead = warning ? std::strlen(warning) : 0;
  const std::size_t room = notice_width - lead;
  static unsigned char text[4096];
  const std::size_t n = path_as_cp437(path, text, sizeof text);
  const bool cut = n > room;
  const unsigned char *tail = cut ? text + n - (room - 3) : text;
  std::snprintf(notice, sizeof notice, "%s%s%-*.*s", warning ? warning : "", cut ? "..." : "",
                static_cast<int>(cut ? room - 3 : room),
                static_cast<int>(cut ? room - 3 : n), reinterpret_cast<const char *>(tail));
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
  for (const Option &o : all_options()) {
    if (o.kind == OptionKind::text)
      show_string(o.col, o.row, o.shown, settings.*o.setting->text.field);
    else
      o.show();
  }
  _setcursortype(shape_hidden);
}
