#include "db/LockWaitBudget.h"

#include <algorithm>
#include <thread>

namespace db {

namespace {

// A sale holds its rows for moments: the first tries come quickly. Over a
// long budget the pauses grow, so that a row held for minutes costs the
// server a few tries a second, not hundreds.
constexpr std::chrono::milliseconds kFirstPause{20};
constexpr std::chrono::milliseconds kLongestPause{250};

std::chrono::milliseconds since(LockWaitBudget::Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(LockWaitBudget::Clock::now() -
                                                                 start);
}

}  // namespace

LockWaitBudget::Charge::~Charge() {
    if (m_since)
        m_budget.m_left =
            std::max(m_budget.m_left - since(*m_since), std::chrono::milliseconds::zero());
}

bool LockWaitBudget::Charge::pause() {
    if (!m_since) m_since = Clock::now();
    const std::chrono::milliseconds left = m_budget.m_left - since(*m_since);
    if (left <= std::chrono::milliseconds::zero()) return false;
    m_step = std::clamp(m_step * 2, kFirstPause, kLongestPause);
    std::this_thread::sleep_for(std::min(m_step, left));
    // Asked to end while pausing: the statement is not tried again.
    if (terminationRequested()) throw TerminationRequested();
    return true;
}

}  // namespace db
