/*
 * Keeps one set of counters per process, handed out by reference for callers to update, and a
 * GoogleTest environment that prints their totals at tear-down.
 */
#include "tests/support/Figures.h"

#include <cstdio>

namespace test_support {

Figures& figures() {
    // Built on the first call, so static initialisers elsewhere can use it too.
    static Figures counted;
    return counted;
}

namespace {

class PrintFigures : public testing::Environment {
public:
    void TearDown() override {
        const Figures& f = figures();
        std::printf(
            "reliability figures: faults survived %d, bad inputs tried %d, rows checked %d, "
            "rows wrongly changed %d\n",
            f.faultsSurvived, f.badInputsTried, f.rowsChecked, f.rowsWronglyChanged);
    }
};

}  // namespace

// GoogleTest deletes an environment once registered, so the caller must not.
testing::Environment* newFiguresPrinter() { return new PrintFigures; }

}  // namespace test_support
