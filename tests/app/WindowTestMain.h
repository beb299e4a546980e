#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/QuorlanApplication.h"

namespace app_test {

// The main of a test program that shows the window. No display is needed,
// and the operator's own settings and run journal are never read: each run
// gets an empty settings folder and an empty state folder of its own, so
// that no run another test left half-done is offered for finishing here. `environment`, when given,
// is set up around the whole run.
inline int runWindowTests(int argc, char** argv, testing::Environment* environment = nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (!settings.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QTemporaryDir state;
    if (!state.isValid()) return 2;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());

    app::QuorlanApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (environment != nullptr) testing::AddGlobalTestEnvironment(environment);
    return RUN_ALL_TESTS();
}

}  // namespace app_test
