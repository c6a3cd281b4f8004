// Deadlines for the key input's waits.
#include "base/deadline.hpp"

namespace {

constexpr long ns_per_s = 1'000'000'000L;
constexpr long ns_per_ms = 1'000'000L;

}  // namespace

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// One carry is enough while `arrival` is normalised and `ms` is not negative: 0.9 s plus 1500 ms
// gives 1 s and 1,400,000,000 ns, carried to 2.4 s.
timespec deadline_after(timespec arrival, int ms) {
  timespec at{arrival.tv_sec + ms / 1000, arrival.tv_nsec + (ms % 1000) * ns_per_ms};
  if (at.tv_nsec >= ns_per_s) {
    ++at.tv_sec;
    at.tv_nsec -= ns_per_s;
  }
  return at;
}

TimeLeft time_left(timespec deadline, timespec now) {
  const bool over = now.tv_sec > deadline.tv_sec ||
                    (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
  if (over) return {true, {0, 0}};
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  // Borrow a second: 5.1 s minus 3.9 s gives 2 s and -800,000,000 ns, which becomes 1.2 s.
  if (left.tv_nsec < 0) {
    --left.tv_sec;
    left.tv_nsec += ns_per_s;
  }
  return {false, left};
}

WaitEnd wait_until(timespec deadline, KeyClock clock, WaitPoll poll) {
  // Once the deadline is reached, `poll` is not called, even if input is waiting.
  const TimeLeft t = time_left(deadline, clock());
  return t.over ? WaitEnd::deadline : poll(t.left);
}
