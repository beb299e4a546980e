#pragma once

#include <gtest/gtest.h>

namespace test_support {

// What a run of these tests tried and what it found, printed when the run
// ends so that the figures quoted in RELIABILITY.md come from a real run.
struct Figures {
    int faultsSurvived = 0;      // server killed, unreachable, rows locked: and recovered
    int badInputsTried = 0;      // codes and definition files fed in
    int rowsChecked = 0;         // rows compared before and after
    int rowsWronglyChanged = 0;  // rows that differ from what should be there
};

Figures& figures();

// Prints the figures when the run ends; for testing::AddGlobalTestEnvironment.
testing::Environment* newFiguresPrinter();

}  // namespace test_support
