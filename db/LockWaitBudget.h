#pragma once

#include <chrono>
#include <optional>

#include "db/DbError.h"
#include "db/Termination.h"

namespace db {

// How long the statements of one transaction may, all together, spend on
// rows other transactions hold. The server fixes a transaction's lock
// timeout when the transaction starts, so a wait cannot be cut short once
// the time is spent; instead the transaction does not wait at all, and a
// statement that meets held rows fails at once and is tried again after a
// pause. The failed try leaves nothing behind: the server undoes a failed
// statement whole. Everything from a statement's first such failure to its
// end counts against the budget, its later tries included; a statement that
// meets no held row costs nothing, however long it runs.
class LockWaitBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit LockWaitBudget(std::chrono::milliseconds total) : m_left(total) {}

    // Runs `attempt` until it gets past the rows others hold or the budget is
    // spent; then the last failure rises. Once spent, a statement meeting
    // held rows fails at its first try.
    template <typename Attempt>
    auto run(Attempt attempt) {
        Charge charge(*this);
        for (;;) {
            try {
                return attempt();
            } catch (const DbError& e) {
                if (!e.lockConflict() || e.connectionLost() || !charge.pause()) throw;
            }
        }
    }

    std::chrono::milliseconds left() const { return m_left; }

private:
    // One statement's account: opened at its first meeting with held rows,
    // settled when it ends, whichever way it ends.
    class Charge {
    public:
        explicit Charge(LockWaitBudget& budget) : m_budget(budget) {}
        ~Charge();
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;
        // After a try met held rows: true once the pause before the next try
        // is over, false when the budget does not run to another try.
        bool pause();

    private:
        LockWaitBudget& m_budget;
        std::optional<Clock::time_point> m_since;
        std::chrono::milliseconds m_step{0};
    };

    std::chrono::milliseconds m_left;
};

}  // namespace db
