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
#include "shown_text.hpp"
#include "console/terminal_keys.hpp"
#include "ending_signals.hpp"
#include "exit_codes.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// ===================================================================
// State
// ===================================================================

volatile sig_atomic_t quit_signal = 0;  // a signal that ends the program seen
volatile sig_atomic_t resized = 0;      // SIGWINCH seen
volatile sig_atomic_t stop_asked = 0;   // SIGTSTP seen
volatile sig_atomic_t continued = 0;    // SIGCONT seen: a stop from outside is over
volatile sig_atomic_t block_sent = 0;   // the terminal shows our block shape

bool active = false;
SCREEN *term_screen = nullptr;
struct termios saved_modes;
struct termios program_modes;  // ours, to set again after a stop the shell undid

// What a crash handler writes to give the terminal back; made at start,
// since nothing but write() may be called there.
char crash_restore[256];
std::size_t crash_restore_len = 0;
char shape_reset[32];  // the user's own cursor shape again; empty without Ss
std::size_t shape_reset_len = 0;

decltype(Screen::cells) shown;  // the cells as last sent (see row_as_shown)
bool shown_valid = false;        // false: send every cell next time
bool too_small = false;          // the notice stands in place of the form
int shown_shape = -1;
unsigned bells_rung = 0;

// Bytes the terminal sent that are not keys yet. Read only while there is
// room: the rest waits in the terminal's own buffer, so nothing is lost.
unsigned char in_bytes[256];
std::size_t in_count = 0;
bool rest_waited_for = false;  // the Esc delay for an unfinished key is over
int esc_delay = 25;            // ms; ESCDELAY as curses reads it

// On each signal that ends the process the terminal is given back first,
// nothing is saved, and the process then ends by that signal.
// The faults the program raises itself are not held (the kernel would
// end it outright): they give the terminal back and end it at once.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Bracketed paste: a paste arrives between ESC [ 200 ~ and ESC [ 201 ~, so
// that its letters are never taken for keys of the form.
constexpr char paste_on[] = "\x1b[?2004h", paste_off[] = "\x1b[?2004l";

[[noreturn]] void no_terminal(const char *why) {
  std::fprintf(stderr, "VADIZOZO: %s\n", why);
  std::exit(exit_no_terminal);
}

// Writes bytes to the terminal at once, past any buffer; for what must
// reach it before the program waits (the cursor shape).
void write_now(const char *bytes, std::size_t n) {
  std::fflush(stdout);
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a terminal that is gone takes nothing more
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// ===================================================================
// Signals: handlers only set a flag, or give the terminal back and die.
// ===================================================================

void on_resize(int) { resized = 1; }
void on_stop(int) { stop_asked = 1; }
void on_continue(int) { continued = 1; }

void on_crash(int sig) {
  if (crash_restore_len > 0) {
    ssize_t ignored = write(STDOUT_FILENO, crash_restore, crash_restore_len);
    (void)ignored;
  }
  if (block_sent) {
    ssize_t ignored = write(STDOUT_FILENO, shape_reset, shape_reset_len);
    (void)ignored;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

// An ending signal is acted on at the key wait; an abort() of the program's
// own is a crash and gives the terminal back at once.
void on_quit(int sig, siginfo_t *info, void *) {
  if (sig == SIGABRT && info && info->si_pid == getpid()) on_crash(sig);
  else quit_signal = sig;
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

// A real-time signal the C library keeps for itself is refused: left out.
void install_quit(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = on_quit;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// The quit and resize signals are held back except while a key is awaited,
// so they are seen there and nowhere else (a save is never cut short).
sigset_t held_signals() {
  sigset_t set = ending_signal_set();
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

void install_signals() {
  sigset_t held = held_signals();
  if (sigprocmask(SIG_BLOCK, &held, nullptr) != 0)
    no_terminal("sigprocmask fehlgeschlagen");
  for (int sig : ending_signals()) install_quit(sig);
  install(SIGWINCH, on_resize, 0);
  install(SIGTSTP, on_stop, 0);
  install(SIGCONT, on_continue, 0);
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

// The notice in a window too small for the form: the longest text that
// fits its width, and always the size it needs.
void show_small_notice() {
  constexpr const char *notices[] = {"Fenster zu klein: VADIZOZO braucht 80 x 25 Zeichen.",
                                     "Fenster zu klein: 80 x 25 noetig.", "Zu klein: 80 x 25",
                                     "80 x 25", "80x25"};
  werase(stdscr);
  const char *text = notices[std::size(notices) - 1];
  for (const char *n : notices)
    if (static_cast<int>(std::strlen(n)) <= COLS) {
      text = n;
      break;
    }
  mvwaddstr(stdscr, 0, 0, text);  // the shortest wraps where even it is too wide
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

// ===================================================================
// Input
// ===================================================================

// Lets `sig` take its default action now (end, or stop the process).
// Returns with it held back again, where it returns at all.
void default_action(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

// Ends by the signal itself, so that a parent sees what ended us.
[[noreturn]] void quit_now(int sig) {
  terminal_end();
  default_action(sig);
  std::_Exit(128 + sig);
}

// Suspended from outside: the terminal is given back while stopped and the
// form is shown again as it stands after `fg`.
void suspend() {
  stop_asked = 0;
  if (block_sent) send_cap(tiparm(shape_cap(), 0));
  write_now(paste_off, sizeof paste_off - 1);
  endwin();
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  default_action(SIGTSTP);
  install(SIGTSTP, on_stop, 0);
  write_now(paste_on, sizeof paste_on - 1);
  block_sent = 0;
  shown_shape = -1;
  resized = 1;  // the size may have changed meanwhile; draws everything anew
  present();
}

// The held signals let through for at most `ms`; false when none came.
bool wait_for_input_or_signal(int ms) {
  sigset_t during;
  sigprocmask(SIG_SETMASK, nullptr, &during);
  const sigset_t held = held_signals();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&held, sig)) sigdelset(&during, sig);
  const struct timespec limit {ms / 1000, (ms % 1000) * 1000000L};
  return ppoll(nullptr, 0, &limit, &during) != 0;
}

// Stopped from outside (SIGSTOP) and continued: the shell has put the
// terminal into its own modes meanwhile. Once the program is in the
// foreground again (continued in the background it waits, rather than be
// stopped by SIGTTOU), its modes are set again and the form drawn anew.
void resume_after_stop() {
  continued = 0;
  while (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
    if (quit_signal) quit_now(quit_signal);
    if (!wait_for_input_or_signal(100)) continue;
    if (quit_signal || stop_asked) return;
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes);
  write_now(paste_on, sizeof paste_on - 1);
  shown_shape = -1;
  resized = 1;  // everything anew: the shell wrote over the form
  present();
}

// Waits until input or a signal arrives, at most `ms` (-1: no limit).
// The held signals are let through only inside ppoll, so none can slip in
// between the test and the wait. False when the time ran out.
bool wait_for_input(int ms) {
  sigset_t during;
  sigprocmask(SIG_SETMASK, nullptr, &during);
  sigset_t held = held_signals();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&held, sig)) sigdelset(&during, sig);
  struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
  struct timespec limit {ms / 1000, (ms % 1000) * 1000000L};
  int r = ppoll(&pfd, 1, ms < 0 ? nullptr : &limit, &during);
  if (r < 0 && errno != EINTR) {
    terminal_end();
    std::fprintf(stderr, "VADIZOZO: ppoll: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  if (r > 0 && !(pfd.revents & POLLIN) && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
    quit_signal = SIGHUP;
  return r != 0;
}

// Takes what the terminal has sent, without waiting, while there is room.
// The end of input is a hangup.
void take_input() {
  while (in_count < sizeof in_bytes) {
    struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) return;
    ssize_t n = read(STDIN_FILENO, in_bytes + in_count, sizeof in_bytes - in_count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      quit_signal = SIGHUP;
      return;
    }
    in_count += static_cast<std::size_t>(n);
    rest_waited_for = false;
  }
}

// The next key from the bytes read. An unfinished sequence (Esc alone, a
// part of one) is given the Esc delay to be completed, then read as it is.
int next_key() {
  for (;;) {
    if (quit_signal) quit_now(quit_signal);
    if (stop_asked) suspend();
    if (continued) resume_after_stop();
    take_input();
    if (in_count > 0) {
      // A full buffer is no reason to cut a key: the reader never waits for
      // more than a key's length, and takes longer sequences as they come.
      const bool more = !rest_waited_for;
      const bool editing = vz::screen.shape != shape_hidden;  // the editor shows its cursor
      int key = -1;
      const std::size_t used = decode_key({in_bytes, in_count}, more, key, editing);
      if (used > 0) {
        std::memmove(in_bytes, in_bytes + used, in_count - used);
        in_count -= used;
        rest_waited_for = false;
        if (key >= 0) return key;
        continue;
      }
      if (!wait_for_input(esc_delay)) rest_waited_for = true;
      continue;
    }
    if (resized) present();
    if (!key_reader_inside()) {
      wait_for_input(-1);
    } else if (!wait_for_input(key_pause_ms)) {  // a reply or a paste that stopped short
      const int key = key_reader_pause();
      if (key >= 0) return key;
    }
  }
}

// ESCDELAY in milliseconds, as curses reads it; 25 ms where it is unset or
// not a number, so that a lone Esc acts at once.
int escape_delay() {
  const char *text = std::getenv("ESCDELAY");
  if (!text || !*text) return 25;
  char *end = nullptr;
  long ms = std::strtol(text, &end, 10);
  return *end || ms < 0 || ms > 10000 ? 25 : static_cast<int>(ms);
}

// The TERM value as it may be shown: controls escaped.
void refuse_term(const char *why) {
  char shown[128];
  shown_text(std::getenv("TERM"), shown);
  std::fprintf(stderr,
               "VADIZOZO: Das Terminal \"%s\" (TERM) %s; versuchen Sie"
               " TERM=xterm-256color.\n",
               shown, why);
  std::exit(exit_no_terminal);
}

// A terminal the form can be drawn on: known to terminfo, with cursor
// addressing, not a hardcopy one.
void check_term_type() {
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) refuse_term("ist unbekannt");
  const bool usable = cap_string("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  if (!usable) refuse_term("kann den Cursor nicht setzen");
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
  check_term_type();
}

// Only the character set follows the user's locale: numbers are read and
// written with the decimal point whatever the locale says. The frame's
// double lines and the ä have no form but UTF-8.
void use_utf8() {
  constexpr const char *utf8_locales[] = {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"};
  for (const char *name : utf8_locales)
    if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
      return;
  no_terminal("Keine UTF-8-Locale verfuegbar (auch C.UTF-8 nicht); das Formular"
              " braucht UTF-8.");
}

void build_crash_restore() {
  append_text(paste_off);
  append_text(cap_string("rmcup"));
  append_text(cap_string("cnorm"));
  append_text(cap_string("sgr0"));
  if (const char *cap = shape_cap()) {
    const char *reset = tiparm(cap, 0);
    shape_reset_len = std::strlen(reset) < sizeof shape_reset ? std::strlen(reset) : 0;
    std::memcpy(shape_reset, reset, shape_reset_len);
  }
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
  esc_delay = escape_delay();
  raw();
  noecho();
  nonl();
  typeahead(-1);  // keys are read by us; curses must not look at the input
  if (tcgetattr(STDIN_FILENO, &program_modes) != 0) program_modes = saved_modes;
  write_now(paste_on, sizeof paste_on - 1);
  register_key_caps(cap_string, saved_modes.c_cc[VERASE] == 0x7f);
  build_crash_restore();
  console_reset();
  console_attach(next_key, present);
}

void terminal_end() {
  if (!active) return;
  active = false;
  write_now(paste_off, sizeof paste_off - 1);
  if (block_sent) send_cap(tiparm(shape_cap(), 0));
  block_sent = 0;
  endwin();
  if (const char *cap = cap_string("cnorm")) putp(cap);
  if (const char *clear_cap = cap_string("clear")) putp(clear_cap);
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
}

void terminal_release_signals() {
  sigset_t held = held_signals();
  sigprocmask(SIG_UNBLOCK, &held, nullptr);  // a flag handler runs for each that came
  if (quit_signal) {
    const int sig = quit_signal;
    default_action(sig);
    std::_Exit(128 + sig);
  }
}
