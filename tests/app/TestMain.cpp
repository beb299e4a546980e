/*
 * Hands the whole run, arguments and exit code, to runWindowTests.
 */
#include "tests/app/WindowTestMain.h"

int main(int argc, char** argv) { return app_test::runWindowTests(argc, argv); }
