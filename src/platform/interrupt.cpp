/*
 * Turns Ctrl-C into a flag that loops can poll; the flag and the saved action are shared by the
 * whole process.
 */
#include "platform/interrupt.h"

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t interruptSeen = 0;
struct sigaction previousAction;

extern "C" void noteInterrupt(int) { interruptSeen = 1; }

}  // namespace

InterruptCatcher::InterruptCatcher() {
  // Forgets a SIGINT noted under an earlier catcher.
  interruptSeen = 0;
  struct sigaction current;
  if (::sigaction(SIGINT, nullptr, &current) != 0) return;
  // Returning with installed_ still false makes the destructor leave the ignored handling
  // untouched.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a sleep or a wait for the network returns early.
  action.sa_flags = 0;
  installed_ = ::sigaction(SIGINT, &action, &previousAction) == 0;
}

InterruptCatcher::~InterruptCatcher() {
  if (installed_) ::sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptCatcher::requested() const { return interruptSeen != 0; }

}  // namespace platform
