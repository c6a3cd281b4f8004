// The ending signals from the system's own range: the real-time signals
// lie between SIGRTMIN and SIGRTMAX, which are known only at run time.
#include "ending_signals.hpp"

#include <array>
#include <cstddef>

namespace {

// Those with a fixed number, in signal(7)'s order.
constexpr int fixed[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTRAP, SIGABRT, SIGUSR1, SIGUSR2,
                         SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGVTALRM,
                         SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

std::array<int, std::size(fixed) + 64> list{};
std::size_t count = 0;

}  // namespace

std::span<const int> ending_signals() {
  if (count == 0) {
    for (int sig : fixed) list[count++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && count < list.size(); ++sig) list[count++] = sig;
  }
  return {list.data(), count};
}

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals()) sigaddset(&set, sig);
  return set;
}
