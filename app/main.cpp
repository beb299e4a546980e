#include <cstdio>
#include <memory>

#include "CommandLineAnswer.h"
#include "FrmQuorlan.h"
#include "QuorlanApplication.h"
#include "Startup.h"

int main(int argc, char** argv) {
    if (auto answer = app::commandLineAnswer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    app::QuorlanApplication application(argc, argv);
    return app::runQuorlan([] { return std::make_unique<app::TFormQuorlan>(); });
}
