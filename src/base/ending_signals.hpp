// The signals that end the program from outside: every signal whose
// default action ends the process, the real-time ones included, but KILL
// and STOP (which nothing can catch), SIGXFSZ (ignored: a size limit is a
// failed save) and the faults the program raises itself (SEGV, BUS, ILL,
// FPE), which the kernel delivers at once. The program holds them back
// while it saves, so that a save is never cut short.
#pragma once

#include <csignal>
#include <span>

// The list, built once from the system's signal range.
std::span<const int> ending_signals();

// A set of them, for sigprocmask and sigtimedwait.
sigset_t ending_signal_set();

// Lets `sig` take its default action now (end, or stop the process);
// returns with it held back again, where it returns at all.
void take_default_action(int sig);

// Ends the program by `sig` itself, so that a parent sees what ended it.
[[noreturn]] void end_by_signal(int sig);
