#include "db/Termination.h"

#include <atomic>

namespace db {

namespace {

// Read inside signal handlers: both must work without a lock.
std::atomic<bool> requested{false};
std::atomic<TerminationWake> wakeFunction{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<TerminationWake>::is_always_lock_free);

}  // namespace

void requestTermination() noexcept {
    requested.store(true);
    if (TerminationWake wake = wakeFunction.load()) wake();
}

bool terminationRequested() noexcept { return requested.load(); }

void setTerminationWake(TerminationWake wake) noexcept { wakeFunction.store(wake); }

}  // namespace db
