// Waits run against deadlines: the key input's (the rest of a key begun,
// the Esc delay; the next byte of a reply or a paste, the string bound)
// until a fixed time after the last byte arrived, and the save's wait for
// its lock until its one bound. A signal that
// cuts a wait short resumes it with the time left; it never moves the
// deadline. The clock is a parameter, so that tests run it on their own.
#pragma once

#include <ctime>

using KeyClock = timespec (*)();
timespec monotonic_now();  // CLOCK_MONOTONIC: not moved by a change of the date

// The moment `ms` milliseconds after `arrival`.
timespec deadline_after(timespec arrival, int ms);

// What is left of a wait for `deadline` at `now`; zero once it is over.
struct TimeLeft {
  bool over;
  timespec left;
};
TimeLeft time_left(timespec deadline, timespec now);

// Why one wait for input returned.
enum class WaitEnd { input, signal, deadline };

// One wait of at most `left`, for input or a signal.
using WaitPoll = WaitEnd (*)(const timespec &left);

// Waits for input until `deadline` by `clock`; a signal ends the wait early,
// and the next call with the same deadline waits only the time left.
WaitEnd wait_until(timespec deadline, KeyClock clock, WaitPoll poll);
