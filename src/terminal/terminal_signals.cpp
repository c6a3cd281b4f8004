// The terminal's signals: the handlers only set a flag, or give the
// terminal back and end the program. The ending and resize signals are held
// back except while a key is awaited, so they are seen there and nowhere
// else (a save is never cut short).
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

#include "terminal/terminal.hpp"
#include "base/ending_signals.hpp"
#include "base/exit_codes.hpp"

namespace tty {

volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_asked = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t block_sent = 0;

char crash_restore[256];
std::size_t crash_restore_len = 0;
char shape_reset[32];
std::size_t shape_reset_len = 0;

namespace {

// The faults the program raises itself are not held (the kernel would
// end it outright): they give the terminal back and end it at once.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void on_resize(int) { resized = 1; }
void on_continue(int) { continued = 1; }

}  // namespace

void on_stop(int) { stop_asked = 1; }


namespace {

// Only write() and tcsetattr(): nothing else may be called in a handler.
void crash_give_back() {
  if (crash_restore_len > 0) {
    ssize_t ignored = write(tty_fd, crash_restore, crash_restore_len);
    (void)ignored;
  }
  if (block_sent) {
    ssize_t ignored = write(tty_fd, shape_reset, shape_reset_len);
    (void)ignored;
  }
  tcsetattr(tty_fd, TCSANOW, &saved_modes);
}

}  // namespace

void on_crash(int sig) {
  with_terminal_owned(crash_give_back);
  signal(sig, SIG_DFL);
  raise(sig);
}

// An ending signal is acted on at the key wait; an abort() of the program's
// own is a crash and gives the terminal back at once.
void on_quit(int sig, siginfo_t *info, void *) {
  if (sig == SIGABRT && info && info->si_pid == getpid()) on_crash(sig);
  else quit_signal = sig;
}

// SIGTTOU is held for the check and the act alone, so that a shell taking
// the terminal in between cannot stop the program; elsewhere the kernel's
// rule for the background holds. Safe in a signal handler itself (only
// sigprocmask, tcgetpgrp, getpgrp).
bool with_terminal_owned(void (*act)()) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  const bool owned = tcgetpgrp(tty_fd) == getpgrp();
  if (owned) act();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return owned;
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

// The terminal given back, then ended by the signal itself.
[[noreturn]] void quit_now(int sig) {
  terminal_end();
  end_by_signal(sig);
}

}  // namespace tty

void terminal_release_signals() {
  sigset_t held = tty::held_signals();
  sigprocmask(SIG_UNBLOCK, &held, nullptr);  // a flag handler runs for each that came
  if (tty::quit_signal) {
    end_by_signal(tty::quit_signal);
  }
}
