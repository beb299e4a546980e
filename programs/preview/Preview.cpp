#include "programs/preview/Preview.h"

#include <functional>

#include "db/DbError.h"
#include "db/Termination.h"
#include "programs/preview/PreviewAccess.h"
#include "vendor_code/MergeReport.h"
#include "vendor_code/Messages.h"
#include "vendor_code/TableName.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

namespace preview {

namespace {

constexpr const char* kInterrupted = "interrupted";

// What the window would do on leaving the old code box; a code it does not
// know is cleared there, so the real run could not be asked for it.
bool oldCodeKnown(vendor_code::VendorCodeMaintenance& maintenance, stand_in::RecordingForm& form) {
    const std::string typed = form.oldCodeText();
    maintenance.oldCodeExit();
    return form.oldCodeText() == typed;
}

// What the window would have shown by now. Its one warning is the merge password's, which a
// preview never asks for, so putting the warnings after the notices keeps the window's order.
std::vector<std::string> shownTexts(const stand_in::RecordingForm& form) {
    std::vector<std::string> shown = form.notices;
    shown.insert(shown.end(), form.warnings.begin(), form.warnings.end());
    return shown;
}

// The tables the passes will send an UPDATE to with this request; an
// UPDATE that meets no row fires no trigger, but which rows match is not
// known before it runs.
std::vector<std::string> tablesToUpdate(db::DataAccess& data,
                                        const vendor_code::TVendorCodeRequest& request) {
    const bool merge = request.Mode == vendor_code::TVendorCodeMode::Merge;
    std::vector<std::string> tables;
    auto listed = [&](const char* column, bool butProvider) {
        db::ClientDataSet& rows = db::TablesWithColumn(data, column);
        for (; rows.recordCount() > 0 && !rows.eof(); rows.next()) {
            const vendor_code::TableName name(rows.fieldBytes(0));
            if (butProvider && name.trimmed() == "PROVIDER") continue;
            tables.push_back(name.display());
        }
    };
    // A merge keeps PROVIDER's own rows but for their center vendor code.
    listed("PROVIDER_ID", merge);
    if (request.ChangeAccountAttribution) listed("PROVIDER_IDAC", merge);
    if (request.ChangeCenterVendor) {
        if (!merge) listed("CENTER_PROVIDERID", false);
        for (const char* table : vendor_code::kCenterTables) tables.emplace_back(table);
    }
    return tables;
}

// The request, made as the window makes it or taken from the journal's
// record; none when the run would stop before the passes (`outcome` then
// says why).
using RequestFor = std::function<std::optional<vendor_code::TVendorCodeRequest>(
    PreviewAccess& access, Outcome& outcome)>;

// Both previews from the request on: the triggers the passes would fire,
// then the passes, and how a failure ends the preview.
Outcome previewed(db::DataAccess& data, vendor_code::Gauge& gauge, bool allowTriggerEffects,
                  const RequestFor& requestFor) {
    Outcome outcome;
    std::vector<vendor_code::SkippedTable> skipped;
    PreviewAccess access(data, gauge, skipped);

    auto couldNot = [&](const std::string& why) {
        outcome.couldNotPreview = access.lostConnection().value_or(why);
    };
    auto recordPasses = [&] {
        access.settle();
        outcome.statements = access.records();
        outcome.skipped = skipped;
        outcome.mergeReport = vendor_code::mergeReport(skipped);
    };
    try {
        const std::optional<vendor_code::TVendorCodeRequest> request = requestFor(access, outcome);
        if (!request) {
            // Only the database's triggers have run.
            outcome.triggerEffects = flagTriggers(readTriggerCatalogue(access), {});
            return outcome;
        }
        outcome.mode = request->Mode;
        outcome.triggerEffects =
            flagTriggers(readTriggerCatalogue(access), tablesToUpdate(access, *request));
        if (!outcome.triggerEffects.empty() && !allowTriggerEffects) {
            outcome.refusedForTriggerEffects = true;
            return outcome;
        }
        try {
            vendor_code::runPasses(access, gauge, *request, skipped,
                                   [&](vendor_code::Pass pass) { access.startPass(pass); });
        } catch (...) {
            recordPasses();
            throw;
        }
        recordPasses();
    } catch (const db::TerminationRequested&) {
        couldNot(kInterrupted);
    } catch (const db::DbError& e) {
        if (e.connectionLost() || !outcome.mode) {
            // Before the passes it is the connection, a refused code or the
            // journal's database; during them, a dead connection says
            // nothing of the real run.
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

// The newest run the journal holds as half-done on this database, and
// whether the window would refuse to finish it.
void lookForUnfinished(db::DataAccess& data, const journal::Journal& journal, Outcome& outcome) {
    outcome.unfinishedRun =
        journal.unfinishedOn(vendor_code::journalDatabase(data.databaseIdentity()));
    if (outcome.unfinishedRun)
        outcome.finishRefused = vendor_code::whyNotFinish(data, journal, *outcome.unfinishedRun);
}

// Leaving the old code box, then OK, with the window's notices and silent
// aborts, up to the request the passes would be given.
std::optional<vendor_code::TVendorCodeRequest> requestAsTheWindowMakesIt(
    PreviewAccess& access, stand_in::RecordingForm& form, Outcome& outcome) {
    vendor_code::VendorCodeMaintenance maintenance(access, form);
    try {
        if (!oldCodeKnown(maintenance, form)) {
            outcome.notices = shownTexts(form);
            outcome.stoppedBeforePasses = true;
            return std::nullopt;
        }
        outcome.vendorName = form.vendorName;
        auto request =
            maintenance.requestFromForm(vendor_code::VendorCodeMaintenance::Password::NotAsked);
        outcome.notices = shownTexts(form);
        return request;
    } catch (const vendor_code::ESilentAbort&) {
        outcome.notices = shownTexts(form);
        outcome.stoppedBeforePasses = true;
        return std::nullopt;
    }
}

}  // namespace

Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, Ticks ticks, bool allowTriggerEffects,
            const journal::Journal* journal) {
    stand_in::RecordingForm form;
    form.oldCode = oldCode;
    form.newCode = newCode;
    form.merge = ticks.merge;
    form.accountAttribution = ticks.accountAttribution;
    form.centerVendor = ticks.centerVendor;
    form.progressShownOn = &gauge;
    return previewed(data, gauge, allowTriggerEffects, [&](PreviewAccess& access, Outcome& seen) {
        seen.oldCode = oldCode;
        if (journal != nullptr) {
            try {
                lookForUnfinished(access, *journal, seen);
            } catch (const journal::Unusable& e) {
                // The preview is of the operator's request; the journal only
                // adds to what it says.
                seen.unfinishedRun.reset();
                seen.journalUnusable = e.what();
            }
        }
        return requestAsTheWindowMakesIt(access, form, seen);
    });
}

Outcome finish(db::DataAccess& data, vendor_code::Gauge& gauge, const journal::Journal& journal,
               bool allowTriggerEffects) {
    return previewed(data, gauge, allowTriggerEffects,
                     [&](PreviewAccess& access, Outcome& seen) -> RequestFor::result_type {
                         seen.finishing = true;
                         lookForUnfinished(access, journal, seen);
                         if (!seen.unfinishedRun || !seen.finishRefused.empty()) return {};
                         seen.oldCode = seen.unfinishedRun->request.oldCode;
                         return vendor_code::recordedRequest(seen.unfinishedRun->request);
                     });
}

int exitStatus(const Outcome& outcome) {
    if (outcome.couldNotPreview || outcome.stoppedBeforePasses || outcome.refusedForTriggerEffects)
        return 2;
    if (outcome.finishing && (!outcome.unfinishedRun || !outcome.finishRefused.empty())) return 2;
    for (const StatementRecord& s : outcome.statements) {
        if (s.locked) return 2;
    }
    if (outcome.stop || !outcome.skipped.empty()) return 1;
    return 0;
}

}  // namespace preview
