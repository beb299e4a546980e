#include <gtest/gtest.h>

#include "tests/reliability/Figures.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(reliability::newFiguresPrinter());
    return RUN_ALL_TESTS();
}
