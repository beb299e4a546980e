/*
 * Plays a vendor code change through the window's own checks and passes and turns what happened
 * into an Outcome, which exitStatus boils down to 0, 1 or 2. run() first leaves the old code box,
 * then builds the request, then runs the passes, with a PreviewAccess between them and the
 * caller's data. Standard exceptions from these steps end as text in the Outcome, and whether its
 * mode is set decides which field gets that text.
 */
#include "Preview.h"

#include "DbError.h"
#include "MergeReport.h"
#include "Messages.h"
#include "PreviewAccess.h"
#include "Termination.h"
#include "VendorCodeMaintenance.h"

namespace preview {

namespace {

constexpr const char* kInterrupted = "interrupted";

// What the window would do on leaving the old code box; a code it does not
// know is cleared there, so the real run could not be asked for it.
bool oldCodeKnown(vendor_code::VendorCodeMaintenance& maintenance, PreviewForm& form) {
    // Copied before the exit handler runs, since that handler may clear the box and the comparison
    // needs the text as typed.
    const std::string typed = form.oldCodeText();
    maintenance.oldCodeExit();
    return form.oldCodeText() == typed;
}

}  // namespace

Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, PreviewForm::Ticks ticks,
            const std::function<std::string(const std::string&)>& decode) {
    Outcome outcome;
    PreviewForm form(oldCode, newCode, ticks, gauge);
    std::vector<vendor_code::SkippedTable> skipped;
    PreviewAccess access(data, gauge, skipped, decode);
    vendor_code::VendorCodeMaintenance maintenance(access, form);

    auto couldNot = [&](const std::string& why) {
        // A lost connection's own message takes precedence over whatever error it led to.
        outcome.couldNotPreview = access.lostConnection().value_or(why);
    };
    try {
        std::optional<vendor_code::TVendorCodeRequest> request;
        try {
            if (!oldCodeKnown(maintenance, form)) {
                outcome.notices = form.notices();
                outcome.stoppedBeforePasses = true;
                return outcome;
            }
            request =
                maintenance.requestFromForm(vendor_code::VendorCodeMaintenance::Password::NotAsked);
        } catch (const vendor_code::ESilentAbort&) {
            outcome.notices = form.notices();
            outcome.stoppedBeforePasses = true;
            return outcome;
        }
        outcome.notices = form.notices();
        // From here on the handlers below take a failure as the real run's: the same DbError gives
        // couldNotPreview (status 2) before this line and, with the connection alive, stop (status
        // 1) after it.
        outcome.mode = request->Mode;
        try {
            vendor_code::runPasses(access, gauge, *request, skipped,
                                   [&](vendor_code::Pass pass) { access.startPass(pass); });
        } catch (...) {
            // A failed run still reports the statements and skipped tables it got to, so they are
            // gathered before the exception goes on to the outer handlers.
            access.settle();
            outcome.statements = access.records();
            outcome.skipped = skipped;
            outcome.mergeReport = vendor_code::mergeReport(skipped);
            throw;
        }
        access.settle();
        outcome.statements = access.records();
        outcome.skipped = skipped;
        outcome.mergeReport = vendor_code::mergeReport(skipped);
    } catch (const db::TerminationRequested&) {
        couldNot(kInterrupted);
    } catch (const db::DbError& e) {
        if (e.connectionLost() || !outcome.mode) {
            // Before the passes it is the connection or a refused code; during
            // them, a dead connection says nothing of the real run.
            couldNot(e.what());
        } else {
            outcome.stop = e.what();
        }
    } catch (const std::exception& e) {
        if (!outcome.mode) {
            couldNot(e.what());
        } else {
            outcome.stop = e.what();
        }
    }
    return outcome;
}

int exitStatus(const Outcome& outcome) {
    // Doubt outranks failure: one locked statement together with a stop gives 2, not 1.
    if (outcome.couldNotPreview || outcome.stoppedBeforePasses) return 2;
    for (const StatementRecord& s : outcome.statements) {
        if (s.locked) return 2;
    }
    if (outcome.stop || !outcome.skipped.empty()) return 1;
    return 0;
}

}  // namespace preview
