// The terminal's key input: the bytes it sends, read by us (curses never
// looks at the input), become PC key codes; a stop from outside and the
// way back from it.
#include "console/terminal_state.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal.hpp"
#include "console/terminal_keys.hpp"
#include "ending_signals.hpp"
#include "exit_codes.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tty {

int esc_delay = 25;

namespace {

// Bytes the terminal sent that are not keys yet. Read only while there is
// room: the rest waits in the terminal's own buffer, so nothing is lost.
unsigned char in_bytes[256];
std::size_t in_count = 0;
bool rest_waited_for = false;  // the Esc delay for an unfinished key is over

// Suspended from outside: the terminal is given back while stopped and the
// form is shown again as it stands after `fg`.
void suspend() {
  stop_asked = 0;
  if (block_sent) send_cap(tiparm(shape_cap(), 0));
  write_now(paste_off, sizeof paste_off - 1);
  endwin();
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  take_default_action(SIGTSTP);
  install(SIGTSTP, on_stop, 0);
  write_now(paste_on, sizeof paste_on - 1);
  block_sent = 0;
  shown_shape = -1;
  resized = 1;  // the size may have changed meanwhile; draws everything anew
  present();
}

// The signal mask while a wait runs: the one in force, less the held
// signals, which are let through only there.
sigset_t mask_while_waiting() {
  sigset_t during;
  sigprocmask(SIG_SETMASK, nullptr, &during);
  const sigset_t held = held_signals();
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&held, sig)) sigdelset(&during, sig);
  return during;
}

// The held signals let through for at most `ms`; false when none came.
bool wait_for_input_or_signal(int ms) {
  const sigset_t during = mask_while_waiting();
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
  const sigset_t during = mask_while_waiting();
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

// The first key of the bytes read, or no_key (none there yet, or bytes
// that give none). An unfinished sequence (Esc alone, a part of one) is
// given the Esc delay to be completed, the rest of a terminator inside a
// reply or a paste the string's bound, then read as it is. A full buffer is
// no reason to cut a key: the reader never waits for more than a key's
// length, and takes longer sequences as they come.
int key_from_bytes() {
  const bool editing = vz::screen.shape != shape_hidden;  // the editor shows its cursor
  const key_read r = decode_key({in_bytes, in_count}, !rest_waited_for, editing);
  if (r.used == 0) {
    const int ms = r.wait == key_wait::string_bound ? key_pause_ms : esc_delay;
    if (!wait_for_input(ms)) rest_waited_for = true;
    return no_key;
  }
  std::memmove(in_bytes, in_bytes + r.used, in_count - r.used);
  in_count -= r.used;
  rest_waited_for = false;
  return r.key;
}

// Nothing read is waiting: the screen is shown and the input awaited, for
// as long as a reply or a paste may still go on, else without end; one
// that stopped short ends in its key.
int key_after_waiting() {
  if (resized) present();
  if (!key_reader_inside()) {
    wait_for_input(-1);
    return -1;
  }
  return wait_for_input(key_pause_ms) ? -1 : key_reader_pause();
}

}  // namespace

int next_key() {
  for (;;) {
    if (quit_signal) quit_now(quit_signal);
    if (stop_asked) suspend();
    if (continued) resume_after_stop();
    take_input();
    const int key = in_count > 0 ? key_from_bytes() : key_after_waiting();
    if (key >= 0) return key;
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

}  // namespace tty
