#include <gtest/gtest.h>

#include "tests/support/Figures.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(test_support::newFiguresPrinter());
    return RUN_ALL_TESTS();
}
