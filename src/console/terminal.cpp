// The console on a Linux terminal. The screen data is shown through
// ncursesw each time the program is about to wait for a key, cell by cell
// where it changed; what the terminal sends becomes the PC key codes.
// This is the one place that sets the terminal up and gives it back.
#include "console/terminal.hpp"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/cp437.hpp"
#include "console/screen.hpp"
#include "console/terminal_keys.hpp"
#include "image/image_file.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// ===================================================================
// State
// ===================================================================

volatile sig_atomic_t quit_signal = 0;  // SIGTERM, SIGHUP or SIGINT seen
volatile sig_atomic_t resized = 0;      // SIGWINCH seen

bool active = false;
SCREEN *term_screen = nullptr;
struct termios saved_modes;

// What a crash handler writes to give the terminal back; made at start,
// since nothing but write() may be called there.
char crash_restore[256];
std::size_t crash_restore_len = 0;

decltype(Screen::cells) shown;  // the cells as last sent (see row_as_shown)
bool shown_valid = false;        // false: send every cell next time
bool too_small = false;          // the notice stands in place of the form
int shown_shape = -1;
unsigned bells_rung = 0;

int key_queue[64];
std::size_t queue_head = 0, queue_tail = 0;

constexpr int quit_signals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// Default wait for the rest of an escape sequence, so a lone Esc acts at
// once; the user's ESCDELAY is honoured.
constexpr int esc_delay_ms = 25;

[[noreturn]] void no_terminal(const char *why) {
  std::fprintf(stderr, "VADIZOZO: %s\n", why);
  std::exit(exit_no_terminal);
}

// ===================================================================
// Signals: handlers only set a flag, or give the terminal back and die.
// ===================================================================

void on_quit(int sig) { quit_signal = sig; }
void on_resize(int) { resized = 1; }

void on_crash(int sig) {
  if (crash_restore_len > 0) {
    ssize_t ignored = write(STDOUT_FILENO, crash_restore, crash_restore_len);
    (void)ignored;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  if (sigaction(sig, &sa, nullptr) != 0) {
    std::fprintf(stderr, "VADIZOZO: sigaction: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
}

// The quit and resize signals are held back except while a key is awaited,
// so they are seen there and nowhere else (a save is never cut short).
sigset_t held_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : quit_signals) sigaddset(&set, sig);
  sigaddset(&set, SIGWINCH);
  return set;
}

void install_signals() {
  sigset_t held = held_signals();
  if (sigprocmask(SIG_BLOCK, &held, nullptr) != 0)
    no_terminal("sigprocmask fehlgeschlagen");
  for (int sig : quit_signals) install(sig, on_quit, 0);
  install(SIGWINCH, on_resize, 0);
  for (int sig : crash_signals) install(sig, on_crash, SA_RESETHAND);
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

// ===================================================================
// Output
// ===================================================================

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

void show_small_notice() {
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, "Fenster zu klein: VADIZOZO braucht 80 x 25 Zeichen.",
             COLS);
  curs_set(0);
  shown_shape = -1;
}

void follow_resize() {
  resized = 0;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return;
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
    row_as_shown(screen.cells[r], row);
    for (int c = 0; c < screen_cols; ++c)
      if (!shown_valid || shown[r][c] != row[c]) put_cell(r, c, row[c]);
    shown[r] = row;
  }
  shown_valid = true;
}

// DECSCUSR through terminfo's Ss, where the terminal has it: 2 is the
// steady block, 0 the user's own cursor, which is our normal cursor.
const char *shape_cap() { return cap_string("Ss"); }

void send_shape(int shape) {
  if (const char *cap = shape_cap()) putp(tiparm(cap, shape == shape_block ? 2 : 0));
}

// Visibility through curs_set, which every terminal has a way to do; the
// block shape on top of it where the terminal can show one.
void send_cursor() {
  if (screen.shape != shown_shape) {
    curs_set(screen.shape == shape_hidden ? 0 : 1);
    if (screen.shape != shape_hidden) send_shape(screen.shape);
    shown_shape = screen.shape;
  }
  // A hidden cursor is left wherever the output put it.
  leaveok(stdscr, screen.shape == shape_hidden);
  wmove(stdscr, screen.y - 1, screen.x - 1);
}

void present() {
  if (resized) follow_resize();
  if (!too_small) {
    send_cells();
    send_cursor();
  }
  if (screen.bells != bells_rung) {
    beep();
    bells_rung = screen.bells;
  }
  wrefresh(stdscr);
}

// ===================================================================
// Input
// ===================================================================

bool queue_full() {
  return (queue_tail + 1) % std::size(key_queue) == queue_head;
}

void queue_key(int key) {
  if (key < 0) return;
  key_queue[queue_tail] = key;
  queue_tail = (queue_tail + 1) % std::size(key_queue);
}

// Takes what is ready, without waiting, while the queue has room; the rest
// stays with curses and the terminal for the next call.
void drain_input() {
  wint_t c;
  while (!queue_full()) {
    int kind = wget_wch(stdscr, &c);
    if (kind == ERR) return;
    if (kind == KEY_CODE_YES) queue_key(pc_key(static_cast<int>(c)));
    else queue_key(pc_char(c));
  }
}

[[noreturn]] void quit_now(int sig) {
  terminal_end();
  std::exit(128 + sig);
}

// Waits until input or a signal arrives. The held signals are let through
// only inside ppoll, so none can slip in between the test and the wait.
void wait_for_input() {
  sigset_t during;
  sigprocmask(SIG_SETMASK, nullptr, &during);
  sigset_t held = held_signals();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&held, sig)) sigdelset(&during, sig);
  struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
  int r = ppoll(&pfd, 1, nullptr, &during);
  if (r < 0 && errno != EINTR) {
    terminal_end();
    std::fprintf(stderr, "VADIZOZO: ppoll: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) quit_signal = SIGHUP;
}

// curses may hold keys it has read already, which the descriptor no longer
// shows: what is ready is taken before any wait.
int next_key() {
  for (;;) {
    if (quit_signal) quit_now(quit_signal);
    if (queue_head == queue_tail) drain_input();
    if (queue_head != queue_tail) {
      int key = key_queue[queue_head];
      queue_head = (queue_head + 1) % std::size(key_queue);
      return key;
    }
    if (resized) present();
    wait_for_input();
  }
}

void check_terminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    no_terminal("Standardeingabe und -ausgabe muessen ein Terminal sein.");
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
    std::fprintf(stderr, "VADIZOZO: TIOCGWINSZ: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  if (!size_fits(ws.ws_row, ws.ws_col)) {
    std::fprintf(stderr,
                 "VADIZOZO: Das Terminal hat %u x %u Zeichen, noetig sind"
                 " mindestens 80 x 25.\n",
                 ws.ws_col, ws.ws_row);
    std::exit(exit_no_terminal);
  }
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    std::fprintf(stderr, "VADIZOZO: tcgetattr: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
}

// Only the character set follows the user's locale: numbers are read and
// written with the decimal point whatever the locale says.
void use_utf8() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

void terminal_start() {
  check_terminal();
  use_utf8();
  install_signals();
  term_screen = newterm(nullptr, stdout, stdin);
  if (!term_screen) no_terminal("Das Terminal (TERM) kann nicht angesteuert werden.");
  set_term(term_screen);
  active = true;
  std::atexit(terminal_end);
  if (!std::getenv("ESCDELAY")) set_escdelay(esc_delay_ms);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  append_text(cap_string("rmcup"));
  append_text(cap_string("cnorm"));
  append_text(cap_string("sgr0"));
  if (const char *cap = shape_cap()) append_text(tiparm(cap, 0));
  console_reset();
  console_attach(next_key, present);
}

void terminal_end() {
  if (!active) return;
  active = false;
  if (shown_shape == shape_block) send_shape(shape_normal);
  endwin();
  if (const char *clear_cap = cap_string("clear")) putp(clear_cap);
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
}
