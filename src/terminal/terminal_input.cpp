// The terminal's key input: the bytes it sends, read by us (curses never
// looks at the input), become PC key codes; a stop from outside and the
// way back from it.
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

#include "base/deadline.hpp"
#include "terminal/terminal.hpp"
#include "terminal/terminal_keys.hpp"
#include "base/ending_signals.hpp"
#include "base/exit_codes.hpp"

// Last: term.h defines the terminfo names as macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tty {

// How long the rest of a key begun with Esc may take, where ESCDELAY does
// not say: short enough that a lone Esc acts at once, long enough for a
// terminal's sequence over a slow link.
constexpr int esc_delay_default_ms = 25;
// The longest ESCDELAY taken; above it, the default.
constexpr long esc_delay_max_ms = 10000;

int esc_delay = esc_delay_default_ms;

namespace {

// Ctrl-L, as full-screen programs take it: the whole screen drawn anew
// (after a detach tool's reattach, a terminal reset); never a key.
constexpr int redraw_key = 'L' - '@';

// While the program waits for the foreground: how often it looks whether
// it has the terminal again (a shell's `fg` also sends SIGCONT, which wakes
// it at once).
constexpr int foreground_check_ms = 100;

// Bytes the terminal sent that are not keys yet. Read only while there is
// room: the rest waits in the terminal's own buffer, so nothing is lost.
unsigned char in_bytes[256];
std::size_t in_count = 0;
bool rest_waited_for = false;  // the bound for an unfinished key is over
timespec last_arrival{};       // of the last bytes read: the waits count from it

// Stopped by SIGTSTP: the terminal is given back first, where it is ours.
void stop_now() {
  stop_asked = 0;
  with_terminal_owned([] { hand_terminal_back(false); });
  take_default_action(SIGTSTP);
  install(SIGTSTP, on_stop, 0);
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

// The one wait on the terminal: for input or a held signal, at most `left`
// (nullptr: no limit). The held signals are let through only inside ppoll,
// so none can slip in between the test and the wait. A terminal that is
// gone is a hangup.
WaitEnd poll_terminal(const timespec *left) {
  const sigset_t during = mask_while_waiting();
  struct pollfd pfd {tty_fd, POLLIN, 0};
  const int r = ppoll(&pfd, 1, left, &during);
  if (r < 0 && errno != EINTR) {
    terminal_end();
    std::fprintf(stderr, "VADIZOZO: ppoll: %s\n", std::strerror(errno));
    std::exit(exit_no_terminal);
  }
  if (r > 0 && !(pfd.revents & POLLIN) && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
    quit_signal = SIGHUP;
  return r > 0 ? WaitEnd::input : r == 0 ? WaitEnd::deadline : WaitEnd::signal;
}

WaitEnd poll_for_input(const timespec &left) { return poll_terminal(&left); }

// Waits for a held signal alone, at most `limit`: the terminal is not ours.
void pause_for_signal(const timespec &limit) {
  const sigset_t during = mask_while_waiting();
  ppoll(nullptr, 0, &limit, &during);
}

// Waits for input until `ms` after the last bytes came; a signal ends the
// wait early, and the next one waits only for what is left of it.
WaitEnd wait_after_arrival(int ms) {
  return wait_until(deadline_after(last_arrival, ms), monotonic_now, poll_for_input);
}

// The program's modes again, and the form drawn anew: the shell wrote over
// it and set its own modes meanwhile.
void take_terminal_again() {
  tcsetattr(tty_fd, TCSADRAIN, &program_modes);
  write_now(paste_on, sizeof paste_on - 1);
  shown_shape = -1;
  resized = 1;  // everything anew; the size may have changed meanwhile
  present();
}

// Stopped (by SIGSTOP or SIGTSTP) and continued. Continued in the
// background, it waits for the foreground, touching nothing of the
// terminal (a shell has it); an ending signal meanwhile ends it at once,
// and so does the terminal's end, as a hangup: no foreground can come then
// (the shell that would pass the hangup on may be gone with it).
void resume_after_stop() {
  continued = 0;
  const timespec check{0, foreground_check_ms * 1000000L};
  while (!with_terminal_owned(take_terminal_again)) {
    if (tcgetpgrp(tty_fd) < 0) quit_signal = SIGHUP;
    else pause_for_signal(check);
    if (quit_signal) quit_now(quit_signal);
    if (stop_asked) stop_now();
  }
  continued = 0;  // a SIGCONT seen while waiting is the one just acted on
}

// Takes what the terminal has sent, without waiting, while there is room.
// The end of input is a hangup.
void take_input() {
  while (in_count < sizeof in_bytes) {
    struct pollfd pfd {tty_fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) return;
    ssize_t n = read(tty_fd, in_bytes + in_count, sizeof in_bytes - in_count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      quit_signal = SIGHUP;
      return;
    }
    in_count += static_cast<std::size_t>(n);
    last_arrival = monotonic_now();
    rest_waited_for = false;
  }
}

// How long the rest of an unfinished key may take: the rest of a
// terminator inside a reply or a paste the string's bound, else the Esc
// delay.
int rest_bound_ms(key_wait wait) { return wait == key_wait::string_bound ? key_pause_ms : esc_delay; }

// The first key of the bytes read, or no_key (none there yet, or bytes
// that give none). An unfinished sequence (Esc alone, a part of one) is
// given its bound, counted from the last byte's arrival, to be completed,
// then read as it is. A full buffer is no reason to cut a key: the reader
// never waits for more than a key's length, and takes longer sequences as
// they come.
int key_from_bytes() {
  const bool editing = vz::screen.shape != shape_hidden;  // the editor shows its cursor
  const key_read r = decode_key({in_bytes, in_count}, !rest_waited_for, editing);
  if (r.used == 0) {
    if (wait_after_arrival(rest_bound_ms(r.wait)) == WaitEnd::deadline) rest_waited_for = true;
    return no_key;
  }
  std::memmove(in_bytes, in_bytes + r.used, in_count - r.used);
  in_count -= r.used;
  rest_waited_for = false;
  return r.key;
}

// Nothing read is waiting: the screen is shown and the input awaited, for
// as long as a reply or a paste may still go on (its bound counted from
// its last byte), else without end; one that stopped short is ended.
int key_after_waiting() {
  if (resized) present();
  if (!key_reader_inside()) {
    poll_terminal(nullptr);
    return no_key;
  }
  return wait_after_arrival(key_pause_ms) == WaitEnd::deadline ? key_reader_pause() : no_key;
}

}  // namespace

int next_key() {
  for (;;) {
    if (quit_signal) quit_now(quit_signal);
    if (stop_asked) {
      stop_now();
      continued = 1;  // the SIGCONT that woke it is still held
    }
    if (continued) resume_after_stop();
    take_input();
    const int key = in_count > 0 ? key_from_bytes() : key_after_waiting();
    if (key == redraw_key) {
      redraw_whole();
      continue;
    }
    if (key >= 0 && resized) present();  // the notice may have gone meanwhile
    if (key >= 0 && !form_hidden()) return key;
  }
}

// ESCDELAY in milliseconds, as curses reads it; the default where it is
// unset, not a number or out of range.
int escape_delay() {
  const char *text = std::getenv("ESCDELAY");
  if (!text || !*text) return esc_delay_default_ms;
  char *end = nullptr;
  long ms = std::strtol(text, &end, 10);
  return *end || ms < 0 || ms > esc_delay_max_ms ? esc_delay_default_ms : static_cast<int>(ms);
}

}  // namespace tty
