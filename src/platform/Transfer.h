// What every network transfer shares: the check that stops it from another
// thread, and the once-per-process set-up of the network library.
#pragma once

#include <functional>

namespace kx {

// Polled during a transfer; true stops it (the call then fails as aborted).
using AbortCheck = std::function<bool()>;

// Once per process, before any thread starts.
void NetGlobalInit();

}  // namespace kx
