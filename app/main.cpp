#include <memory>

#include "FrmQuorlan.h"
#include "QuorlanApplication.h"
#include "Startup.h"

int main(int argc, char** argv) {
    app::QuorlanApplication application(argc, argv);
    return app::runQuorlan([] { return std::make_unique<app::TFormQuorlan>(); });
}
