// The ending signals from the system's own range: the real-time signals
// lie between SIGRTMIN and SIGRTMAX, which are known only at run time.
#include "base/ending_signals.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>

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

void take_default_action(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

void end_by_signal(int sig) {
  take_default_action(sig);
  std::_Exit(128 + sig);
}

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals()) sigaddset(&set, sig);
  return set;
}
