// The terminal's output: the screen data shown through ncursesw each time
// the program is about to wait for a key, cell by cell where it changed,
// and the cursor's shape.
#include "terminal/terminal_state.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <span>

#include "base/cp437.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tty {

int shown_shape = -1;

namespace {

decltype(Screen::cells) shown;  // the cells as last sent (see row_as_shown)
bool shown_valid = false;        // false: send every cell next time
bool too_small = false;          // the notice stands in place of the form
unsigned bells_rung = 0;

}  // namespace

// Writes bytes to the terminal at once, past any buffer; for what must
// reach it before the program waits (the cursor shape).
void write_now(const char *bytes, std::size_t n) {
  std::fflush(tty_file);
  while (n > 0) {
    ssize_t w = write(tty_fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a terminal that is gone takes nothing more
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// A terminfo string, or nullptr where the terminal lacks it.
const char *cap_string(const char *name) {
  const char *cap = tigetstr(name);
  return cap && cap != reinterpret_cast<const char *>(-1) ? cap : nullptr;
}

void append_text(const char *cap) {
  if (!cap) return;
  std::size_t n = std::strlen(cap);
  if (crash_restore_len + n > sizeof crash_restore) return;
  std::memcpy(crash_restore + crash_restore_len, cap, n);
  crash_restore_len += n;
}


bool size_fits(int rows, int cols) { return rows >= screen_rows && cols >= screen_cols; }

// A blank looks the same in both intensities (no colours are set), so it
// is shown in whichever costs less: bright inside a short gap between bright
// characters (no attribute switch), normal elsewhere, where curses can
// skip it on a cleared screen.
bool is_blank(const Cell &c) { return c.ch == ' ' || c.ch == 0 || c.ch == 0xFF; }

constexpr int bright_gap_max = 4;

void row_as_shown(const std::array<Cell, screen_cols> &row, std::array<Cell, screen_cols> &out) {
  out = row;
  int c = 0;
  while (c < screen_cols) {
    if (!is_blank(row[c])) {
      ++c;
      continue;
    }
    int end = c;
    while (end < screen_cols && is_blank(row[end])) ++end;
    const bool bright = c > 0 && end < screen_cols && end - c <= bright_gap_max &&
                        row[c - 1].high && row[end].high;
    const Intensity high = bright ? intensity_high : intensity_low;
    for (int k = c; k < end; ++k) out[k].high = high;
    c = end;
  }
}

void put_cell(int row, int col, const Cell &c) {
  wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, c.high ? A_BOLD : A_NORMAL, 0, nullptr);
  mvwadd_wch(stdscr, row, col, &cc);  // ERR at the last cell, which is placed
}

// The longest of `texts` that fits the window's width; the last where none
// does (it wraps).
const char *widest_fitting(std::span<const char *const> texts) {
  for (const char *t : texts)
    if (static_cast<int>(std::strlen(t)) <= COLS) return t;
  return texts.back();
}

// The notice in a window too small for the form: the size it needs, and
// below it, where there is a second row, that keys do nothing meanwhile
// (they are read and dropped, never kept for later).
void show_small_notice() {
  constexpr const char *notices[] = {"Fenster zu klein: VADIZOZO braucht 80 x 25 Zeichen.",
                                     "Fenster zu klein: 80 x 25 noetig.", "Zu klein: 80 x 25",
                                     "80 x 25", "80x25"};
  constexpr const char *key_notes[] = {
      "Tasten wirken erst, wenn das Fenster gross genug ist.", "Tasten wirken erst bei 80 x 25.",
      "Tasten wirken nicht.", "Tasten aus", ""};
  werase(stdscr);
  const char *size_text = widest_fitting(notices);
  mvwaddstr(stdscr, 0, 0, size_text);
  if (LINES >= 2 && static_cast<int>(std::strlen(size_text)) <= COLS)  // unwrapped
    mvwaddstr(stdscr, 1, 0, widest_fitting(key_notes));
  curs_set(0);
  shown_shape = -1;
}

void follow_resize() {
  resized = 0;
  struct winsize ws {};
  if (ioctl(tty_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return;
  resizeterm(ws.ws_row, ws.ws_col);
  too_small = !size_fits(ws.ws_row, ws.ws_col);
  shown_valid = false;
  clearok(curscr, TRUE);
  if (too_small) show_small_notice();
  else werase(stdscr);
}

void send_cells() {
  std::array<Cell, screen_cols> row;
  for (int r = 0; r < screen_rows; ++r) {
    row_as_shown(vz::screen.cells[r], row);
    for (int c = 0; c < screen_cols; ++c)
      if (!shown_valid || shown[r][c] != row[c]) put_cell(r, c, row[c]);
    shown[r] = row;
  }
  shown_valid = true;
}

// The cursor: visibility through curs_set, the block shape through
// terminfo's Ss (DECSCUSR 2) where the terminal has it, else curs_set(2).
// DECSCUSR 0 asks for the user's own configured shape, which is our normal
// cursor; Se is not used, as it often forces a steady block instead.
const char *shape_cap() { return cap_string("Ss"); }

// tputs writes through this, so that the bytes go out with write_now.
char cap_out[64];
std::size_t cap_out_len = 0;
int collect(int c) {
  if (cap_out_len < sizeof cap_out) cap_out[cap_out_len++] = static_cast<char>(c);
  return c;
}

void send_cap(const char *cap) {
  cap_out_len = 0;
  tputs(cap, 1, collect);
  write_now(cap_out, cap_out_len);
}

void send_cursor_shape() {
  if (vz::screen.shape == shown_shape) return;
  const char *ss = shape_cap();
  if (vz::screen.shape == shape_hidden) {
    curs_set(0);
  } else if (vz::screen.shape == shape_block && ss) {
    curs_set(1);
    send_cap(tiparm(ss, 2));
    block_sent = 1;
  } else if (vz::screen.shape == shape_block) {
    curs_set(1);  // cvvis alone does not show a hidden cursor everywhere (screen)
    curs_set(2);
  } else {
    curs_set(1);
    if (block_sent) send_cap(tiparm(ss, 0));
    block_sent = 0;
  }
  shown_shape = vz::screen.shape;
}

void place_cursor() {
  // A hidden cursor is left wherever the output put it.
  leaveok(stdscr, vz::screen.shape == shape_hidden);
  wmove(stdscr, vz::screen.y - 1, vz::screen.x - 1);
}

bool form_hidden() { return too_small; }

void redraw_whole() {
  tcsetattr(tty_fd, TCSADRAIN, &program_modes);
  if (const char *cap = cap_string("smcup")) send_cap(cap);
  write_now(paste_on, sizeof paste_on - 1);
  // curses sends a visibility only where it differs from the one it last
  // sent: both are sent, so that the one wanted below is sent anew
  curs_set(0);
  curs_set(1);
  shown_shape = -1;
  resized = 1;  // every cell anew, at the size the terminal says now
  present();
}

void present() {
  if (resized) follow_resize();
  if (!too_small) {
    send_cells();
    place_cursor();
  }
  if (vz::screen.bells != bells_rung) {
    beep();
    bells_rung = vz::screen.bells;
  }
  wrefresh(stdscr);
  if (!too_small) send_cursor_shape();
}

}  // namespace tty
