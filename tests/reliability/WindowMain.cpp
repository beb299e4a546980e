/*
 * Runs the window tests, handing them a fresh figures printer.
 */
#include "tests/app/WindowTestMain.h"
#include "tests/support/Figures.h"

int main(int argc, char** argv) {
    return app_test::runWindowTests(argc, argv, test_support::newFiguresPrinter());
}
