// The key waits' deadlines, on a clock of the test's own: the arithmetic
// over the nanosecond boundaries, and waits cut short by signals, which
// resume with the time left and end at the deadline, never later.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/deadline.hpp"

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

std::int64_t ns(timespec t) { return std::int64_t{t.tv_sec} * ns_per_s + t.tv_nsec; }
timespec at_ns(std::int64_t n) { return {static_cast<time_t>(n / ns_per_s), static_cast<long>(n % ns_per_s)}; }

bool normal(timespec t) { return t.tv_nsec >= 0 && t.tv_nsec < ns_per_s; }

// Arrivals next to every carry of the nanoseconds into the seconds.
constexpr long arrival_ns[] = {0, 1, 999'999, 1'000'000, 500'000'000, 998'999'999,
                               999'000'000, 999'000'001, 999'999'999};

TEST(deadline, lies_exactly_the_bound_after_the_arrival) {
  for (time_t sec : {time_t{0}, time_t{86'400}})
    for (long n : arrival_ns)
      for (int ms = 0; ms <= 10'000; ++ms) {  // every Esc delay ESCDELAY may give
        const timespec arrival{sec, n};
        const timespec d = deadline_after(arrival, ms);
        ASSERT_TRUE(normal(d)) << sec << "." << n << " + " << ms;
        ASSERT_EQ(ns(d) - ns(arrival), std::int64_t{ms} * 1'000'000) << sec << "." << n << " + " << ms;
      }
}

TEST(deadline, time_left_is_the_difference_until_it_is_over) {
  constexpr std::int64_t offsets[] = {-2 * ns_per_s - 1, -ns_per_s - 1, -ns_per_s, -ns_per_s + 1,
                                      -1'000'000, -2, -1, 0, 1, 2, 1'000'000, ns_per_s,
                                      ns_per_s + 1};
  for (long n : arrival_ns) {
    const timespec deadline{100, n};
    for (std::int64_t off : offsets) {
      const TimeLeft t = time_left(deadline, at_ns(ns(deadline) + off));
      EXPECT_EQ(t.over, off >= 0) << n << " " << off;
      EXPECT_TRUE(normal(t.left)) << n << " " << off;
      EXPECT_EQ(ns(t.left), off >= 0 ? 0 : -off) << n << " " << off;
    }
  }
}

// The test's clock, and a poll that a signal cuts short every `period` ns.
std::int64_t clock_ns = 0;
std::int64_t period = 0;
std::int64_t deadline_ns = 0;
int polls = 0;
bool left_off = false;  // a poll was given other than the time left

timespec test_clock() { return at_ns(clock_ns); }

WaitEnd stormy_poll(const timespec &left) {
  ++polls;
  if (clock_ns + ns(left) != deadline_ns) left_off = true;
  if (ns(left) <= period) {
    clock_ns += ns(left);
    return WaitEnd::deadline;
  }
  clock_ns += period;
  return WaitEnd::signal;
}

WaitEnd input_poll(const timespec &) {
  ++polls;
  return WaitEnd::input;
}

// A poll that wakes late: past the deadline.
WaitEnd late_poll(const timespec &left) {
  ++polls;
  clock_ns += ns(left) + 5'000'000;
  return WaitEnd::signal;
}

TEST(deadline, a_storm_of_signals_never_moves_the_deadline) {
  for (int bound_ms : {0, 1, 25, 200, 10'000})
    for (std::int64_t every : {std::int64_t{999'999}, std::int64_t{1'000'000},
                               std::int64_t{10'000'000}, std::int64_t{20'000'000}, 3 * ns_per_s})
      for (long n : {0L, 999'999'999L}) {
        clock_ns = 7 * ns_per_s + n;
        period = every;
        polls = 0;
        left_off = false;
        const timespec d = deadline_after(test_clock(), bound_ms);
        deadline_ns = ns(d);
        WaitEnd end;
        while ((end = wait_until(d, test_clock, stormy_poll)) == WaitEnd::signal) {
          ASSERT_LT(polls, 100'000) << "the wait never ends";
        }
        const std::int64_t bound = std::int64_t{bound_ms} * 1'000'000;
        EXPECT_EQ(end, WaitEnd::deadline);
        EXPECT_EQ(clock_ns, deadline_ns) << bound_ms << " ms, a signal every " << every << " ns";
        EXPECT_FALSE(left_off) << "a wait was not given the time left";
        EXPECT_EQ(polls, bound == 0 ? 0 : (bound + every - 1) / every) << bound_ms << " " << every;
      }
}

TEST(deadline, input_ends_the_wait_and_an_overdue_one_does_not_poll) {
  clock_ns = 3 * ns_per_s;
  polls = 0;
  EXPECT_EQ(wait_until(deadline_after(test_clock(), 25), test_clock, input_poll), WaitEnd::input);
  EXPECT_EQ(polls, 1);
  const timespec d = deadline_after(test_clock(), 25);
  EXPECT_EQ(wait_until(d, test_clock, late_poll), WaitEnd::signal);
  EXPECT_EQ(wait_until(d, test_clock, late_poll), WaitEnd::deadline) << "over: no second wait";
  EXPECT_EQ(polls, 2);
}

}  // namespace
