#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/QuorlanApplication.h"

int main(int argc, char** argv) {
    // No display is needed, and the operator's own settings are never read:
    // each run gets an empty settings folder of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (!settings.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());

    app::QuorlanApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
