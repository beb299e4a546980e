#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/DbError.h"
#include "db/LockWaitBudget.h"

using std::chrono::milliseconds;

namespace {

// The server's word for rows another transaction holds (isc_deadlock).
const db::DbError kHeld("Unable to execute the statement", 335544336);

struct Try {
    int conflicts = 0;  // tries that meet held rows before one gets through
    milliseconds runs{0};
    int calls = 0;
    int operator()() {
        ++calls;
        std::this_thread::sleep_for(runs);
        if (calls <= conflicts) throw kHeld;
        return calls;
    }
};

double secondsOf(db::LockWaitBudget& budget, Try& attempt, bool& gaveUp) {
    const auto started = std::chrono::steady_clock::now();
    gaveUp = false;
    try {
        budget.run([&] { return attempt(); });
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.lockConflict());
        gaveUp = true;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One budget over a run's statements, as the preview spends it.
TEST(LockWaitBudget, IsSharedByTheStatementsAndSpentOnlyOnHeldRows) {
    db::LockWaitBudget budget(milliseconds(600));
    bool gaveUp = false;

    Try slow{0, milliseconds(700)};
    secondsOf(budget, slow, gaveUp);
    EXPECT_FALSE(gaveUp) << "a slow statement was taken for a held row";
    EXPECT_EQ(budget.left(), milliseconds(600)) << "a slow statement cost waiting time";

    Try letGo{2};
    secondsOf(budget, letGo, gaveUp);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(letGo.calls, 3);
    EXPECT_LT(budget.left(), milliseconds(600));
    EXPECT_GT(budget.left(), milliseconds(300));

    Try heldOn{1000};
    const double spending = secondsOf(budget, heldOn, gaveUp);
    EXPECT_TRUE(gaveUp);
    EXPECT_GT(heldOn.calls, 2) << "given up without trying again";
    EXPECT_LT(spending, 0.6 + 0.3);
    EXPECT_EQ(budget.left(), milliseconds(0));

    // Spent: the next statement meeting held rows is given up at its first try...
    Try afterwards{1000};
    EXPECT_LT(secondsOf(budget, afterwards, gaveUp), 0.1);
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(afterwards.calls, 1);
    // ...and one meeting none still runs.
    Try unheld{0, milliseconds(100)};
    secondsOf(budget, unheld, gaveUp);
    EXPECT_FALSE(gaveUp);
}

TEST(LockWaitBudget, PassesOtherFailuresOnAtOnce) {
    db::LockWaitBudget budget(milliseconds(5000));
    const db::DbError others[] = {
        db::DbError("Unable to execute the statement", 335544665),            // unique key
        db::DbError("Unable to execute the statement", 335544336, "", true),  // connection lost
    };
    for (const db::DbError& error : others) {
        int calls = 0;
        EXPECT_THROW(budget.run([&] {
            ++calls;
            throw error;
        }),
                     db::DbError);
        EXPECT_EQ(calls, 1) << error.iscCode();
    }
    EXPECT_EQ(budget.left(), milliseconds(5000));
}

}  // namespace
