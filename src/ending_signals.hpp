// Every signal whose default action ends the process. The program holds
// them back while it saves, so that a save is never cut short.
#pragma once

#include <csignal>

inline constexpr int ending_signals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE};
