#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/Figures.h"

int main(int argc, char** argv) {
    // A state folder of this run's own: the journal of the tool the tests
    // drive never holds a run another test left half-done.
    std::string state = (std::filesystem::temp_directory_path() / "quorlan-state-XXXXXX").string();
    if (mkdtemp(state.data()) == nullptr) return 2;
    setenv("XDG_STATE_HOME", state.c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(test_support::newFiguresPrinter());
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(state, ignored);
    return status;
}
