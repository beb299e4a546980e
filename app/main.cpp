#include <cstdio>
#include <memory>

#include "app/CommandLineAnswer.h"
#include "app/FrmQuorlan.h"
#include "app/QuorlanApplication.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
    if (auto answer = app::commandLineAnswer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    app::QuorlanApplication application(argc, argv);
    if (auto refusal = app::commandLineRefusal(argc, argv)) {
        std::fputs(refusal->c_str(), stderr);
        return 2;
    }
    return app::runQuorlan([] { return std::make_unique<app::TFormQuorlan>(); });
}
