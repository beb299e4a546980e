#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/QuorlanApplication.h"
#include "tests/reliability/Figures.h"

int main(int argc, char** argv) {
    // No display is needed, and the operator's own settings are never read.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (!settings.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());

    app::QuorlanApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(reliability::newFiguresPrinter());
    return RUN_ALL_TESTS();
}
