// The console on a Linux terminal: the checks that it can show the form,
// and the one place that sets it up and gives it back. Its signals, output
// and key input have files of their own (terminal_signals, _output,
// _input).
#include "terminal/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>

#include <langinfo.h>

#include "terminal/terminal_keys.hpp"
#include "terminal/terminal_state.hpp"
#include "base/exit_codes.hpp"
#include "base/shown_text.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tty {

int tty_fd = -1;
FILE *tty_file = nullptr;
struct termios saved_modes;
struct termios program_modes;

[[noreturn]] void no_terminal(const char *why) {
  std::fprintf(stderr, "VADIZOZO: %s\n", why);
  std::exit(exit_no_terminal);
}

}  // namespace tty

namespace {

using namespace tty;

bool active = false;
SCREEN *term_screen = nullptr;
// The user's LC_CTYPE while the form has its own UTF-8: the messages after
// the form are in the user's characters again.
char user_ctype[128] = "";

// The TERM value as it may be shown: controls escaped.
void refuse_term(const char *why) {
  const char *term = std::getenv("TERM");
  if (!term || !*term) {
    std::fprintf(stderr, "VADIZOZO: TERM ist %s; versuchen Sie TERM=xterm-256color.\n",
                 term ? "leer" : "nicht gesetzt");
    std::exit(exit_no_terminal);
  }
  char shown[128];
  shown_text(term, shown);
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
  if (setupterm(nullptr, tty_fd, &err) != OK) refuse_term("ist unbekannt");
  const bool usable = cap_string("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  if (!usable) refuse_term("kann den Cursor nicht setzen");
}

// The form goes to the controlling terminal, not to the standard streams:
// with standard output in a file or standard input from elsewhere it is
// still drawn, and the closing lines still go to standard output.
void open_terminal() {
  tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_fd < 0) {
    std::fprintf(stderr, "VADIZOZO: Kein steuerndes Terminal (/dev/tty: %s); das Formular"
                 " braucht eines.\n Ueber ssh: ssh -t; als anderer Benutzer: su --pty"
                 " oder sudo; ohne Formular: --print, --set, --load.\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  tty_file = fdopen(tty_fd, "r+");
  if (!tty_file) no_terminal("Das Terminal (/dev/tty) kann nicht angesteuert werden.");
}

void check_terminal() {
  open_terminal();
  struct winsize ws {};
  if (ioctl(tty_fd, TIOCGWINSZ, &ws) != 0) {
    std::fprintf(stderr, "VADIZOZO: TIOCGWINSZ: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  if (ws.ws_row == 0 && ws.ws_col == 0) {
    std::fprintf(stderr, "VADIZOZO: Das Terminal nennt keine Groesse (0 x 0); mit"
                         " stty rows 25 cols 80 laesst sie sich setzen.\n");
    std::exit(exit_no_terminal);
  }
  if (!size_fits(ws.ws_row, ws.ws_col)) {
    std::fprintf(stderr,
                 "VADIZOZO: Das Terminal hat %u x %u Zeichen, noetig sind"
                 " mindestens 80 x 25.\n",
                 ws.ws_col, ws.ws_row);
    std::exit(exit_no_terminal);
  }
  if (tcgetattr(tty_fd, &saved_modes) != 0) {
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
  const char *user = std::setlocale(LC_CTYPE, nullptr);
  if (user && std::strlen(user) < sizeof user_ctype) std::strcpy(user_ctype, user);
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
  term_screen = newterm(nullptr, tty_file, tty_file);
  if (!term_screen) no_terminal("Das Terminal (TERM) kann nicht angesteuert werden.");
  set_term(term_screen);
  active = true;
  std::atexit(terminal_end);
  esc_delay = escape_delay();
  raw();
  noecho();
  nonl();
  typeahead(-1);  // keys are read by us; curses must not look at the input
  if (tcgetattr(tty_fd, &program_modes) != 0) program_modes = saved_modes;
  write_now(paste_on, sizeof paste_on - 1);
  register_key_caps(cap_string, saved_modes.c_cc[VERASE] == 0x7f);
  build_crash_restore();
  console_reset();
  console_attach(next_key, present);
}

namespace tty {

void hand_terminal_back(bool blank) {
  write_now(paste_off, sizeof paste_off - 1);
  if (block_sent) send_cap(tiparm(shape_cap(), 0));
  block_sent = 0;
  endwin();
  if (blank) {
    // not putp: curses has ended, and putp would write to standard output
    if (const char *cap = cap_string("cnorm")) send_cap(cap);
    if (const char *cap = cap_string("clear")) send_cap(cap);
  }
  std::fflush(tty_file);
  tcsetattr(tty_fd, TCSADRAIN, &saved_modes);
}

}  // namespace tty

void terminal_end() {
  if (!active) return;
  active = false;
  with_terminal_owned([] { hand_terminal_back(true); });
  if (user_ctype[0]) std::setlocale(LC_CTYPE, user_ctype);
}
