// The benchmark's floor: a plain ncursesw program that draws the same 24
// rows as the form on the sample image, in the same two intensities, and
// exits on q. What it costs is what any curses program pays for this screen.
#include <clocale>

#include <ncursesw/curses.h>

namespace {

// Paints a fixed 24 by 80 screen cell by cell from the wide strings below, asks bright() for the
// intensity of each cell, then waits for a key. Rows and columns count from 1 in the span table
// and the loops, and from 0 in the strings and in curses. Each string must therefore hold at least
// 80 wide characters.
const wchar_t *const rows[24] = {
    L"╒═ VoxAm 1.00 Konfiguration - Einstellungen des Anrufbeantworters bearbeiten  ═╕",
    L"│                                                                              │",
    L"│ A) Modemtyp : ZyXEL U1496 B/E/S Plus                                         │",
    L"│ B) Antwortmodus : \"Hallo\", \"Ich leite weiter\", weiterleiten                  │",
    L"│                                                                              │",
    L"│ Soll keine Ansage erfolgen, ist das jeweilige Feld leer zu lassen :          │",
    L"│ C) Sprachdatei \"Hallo\" : HALLO.VOC                                           │",
    L"│ D)  \"Ich leite weiter\" : WEITER.VOC                                          │",
    L"│                                                                              │",
    L"│ E) Piepton nach \"Hallo\" : An                                                 │",
    L"│ F)    Frequenz 1 :  800 Hz  (im Bereich von 200 Hz bis 3300 Hz)              │",
    L"│ G)    Frequenz 2 : 1200 Hz  (wird gleichzeitig zu Frequenz 1 erzeugt)        │",
    L"│ H)    Dauer      :  1.0 s                                                    │",
    L"│                                                                              │",
    L"│ I) Weiterbehandlung des Anrufs ueber : Nebenstellenanlage                    │",
    L"│ J)    Modembefehl zum Weiterleiten : ATDT**21                                │",
    L"│ K)    Modembefehl zum Auflegen danach : ATH0                                 │",
    L"│ L)    Verzoegerung zwischen diesen beiden Modemkommandos  1.48   s           │",
    L"│ M)    Zu simulierende Funktionstaste : F2                                    │",
    L"│                                                                              │",
    L"│ S) Konfiguration beenden, Aenderungen speichern                              │",
    L"│ Q) Konfiguration beenden, Aenderungen nicht speichern                        │",
    L"│                                                                              │",
    L"╘═ Wählen Sie mit den Tasten A bis M, S, Q, die zu aendernde Option aus ═══════╛",
};

// row col width: the bright values (the frame is bright as well)
struct Span {
  int row, col, width;
};
// Must be kept in step with the text above: {3, 17, 22} covers columns 17 to 38 of row 3, from the
// Z of ZyXEL to the s of Plus.
constexpr Span values[] = {{3, 17, 22}, {4, 21, 41}, {7, 28, 9},  {8, 28, 10}, {10, 29, 2},
                           {11, 22, 4}, {12, 22, 4}, {13, 22, 4}, {15, 42, 18}, {16, 42, 6},
                           {17, 45, 2}, {18, 60, 5}, {19, 42, 2}};

bool bright(int row, int col) {
  // Rows 1 and 24 are bright across their whole width, title and prompt text included.
  if (row == 1 || row == 24 || col == 1 || col == 80) return true;
  for (const Span &s : values)
    if (s.row == row && col >= s.col && col < s.col + s.width) return true;
  return false;
}

}  // namespace

int main() {
  // Must precede initscr(), as ncursesw takes the character encoding from the locale; the frame
  // and umlauts depend on it.
  std::setlocale(LC_CTYPE, "");
  initscr();
  // Ctrl-C arrives as an ordinary key instead of a signal, so it does not end the program.
  raw();
  noecho();
  curs_set(0);
  for (int r = 1; r <= 24; ++r)
    for (int c = 1; c <= 80; ++c) {
      // setcchar() takes a terminated wide string, hence the second element.
      wchar_t ch[2] = {rows[r - 1][c - 1], L'\0'};
      cchar_t cc;
      setcchar(&cc, ch, bright(r, c) ? A_BOLD : A_NORMAL, 0, nullptr);
      // In a 24 by 80 terminal the last cell is stored though the call returns an error, because
      // the cursor cannot advance.
      mvadd_wch(r - 1, c - 1, &cc);
    }
  refresh();
  while (getch() != 'q') {
  }
  // Restores the terminal modes changed above.
  endwin();
  return 0;
}
