// What the parts of the real terminal share: its state, set up by
// terminal_start and read by the signal handlers, the output and the key
// input. Only the terminal layer includes this.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>

#include <termios.h>

#include "console/screen.hpp"

namespace tty {

// The controlling terminal (/dev/tty), whatever the standard streams are:
// every call on the terminal, its modes, size, input and output, goes to it.
extern int tty_fd;
extern FILE *tty_file;  // the same, as curses writes to it

// Set by the signal handlers, acted on at the key wait.
extern volatile sig_atomic_t quit_signal;  // a signal that ends the program seen
extern volatile sig_atomic_t resized;      // SIGWINCH seen
extern volatile sig_atomic_t stop_asked;   // SIGTSTP seen
extern volatile sig_atomic_t continued;    // SIGCONT seen: a stop from outside is over
extern volatile sig_atomic_t block_sent;   // the terminal shows our block shape

extern struct termios saved_modes;    // the user's, given back at every way out
extern struct termios program_modes;  // ours, set again after a stop the shell undid

// What a crash handler writes to give the terminal back; made at start,
// since nothing but write() may be called there.
extern char crash_restore[256];
extern std::size_t crash_restore_len;
extern char shape_reset[32];  // the user's own cursor shape again; empty without Ss
extern std::size_t shape_reset_len;

extern int shown_shape;  // the cursor shape last sent; -1: send it anew
extern int esc_delay;    // ms; ESCDELAY as curses reads it

// Bracketed paste: a paste arrives between ESC [ 200 ~ and ESC [ 201 ~, so
// that its letters are never taken for keys of the form.
inline constexpr char paste_on[] = "\x1b[?2004h", paste_off[] = "\x1b[?2004l";

[[noreturn]] void no_terminal(const char *why);

// Runs `act` only while the program's process group has the terminal, and
// says whether it had it. Run from the background, a shell has the terminal
// in its own modes: nothing is set or sent then.
bool with_terminal_owned(void (*act)());

// The terminal as the user had it: paste reports off, the user's cursor
// shape, curses ended, the user's modes; `blank`: also the cursor shown and
// the screen cleared, for the closing lines.
void hand_terminal_back(bool blank);

// Signals (terminal_signals.cpp).
void install(int sig, void (*handler)(int), int flags);
void on_stop(int);
sigset_t held_signals();
void install_signals();
[[noreturn]] void quit_now(int sig);

// Output (terminal_output.cpp).
void write_now(const char *bytes, std::size_t n);
const char *cap_string(const char *name);
void append_text(const char *cap);
const char *shape_cap();
void send_cap(const char *cap);
bool size_fits(int rows, int cols);
void present();
// The too-small notice stands in place of the form.
bool form_hidden();
// Everything the terminal may have lost sent again, as after a stop: the
// program's modes, the alternate screen, paste reports, the cursor's
// visibility and shape, and every cell (Ctrl-L; a terminal reset meanwhile).
void redraw_whole();

// Input (terminal_input.cpp).
int next_key();
int escape_delay();

}  // namespace tty
