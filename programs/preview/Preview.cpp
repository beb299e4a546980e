#include "programs/preview/Preview.h"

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

}  // namespace

Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, Ticks ticks, bool allowTriggerEffects) {
    Outcome outcome;
    stand_in::RecordingForm form;
    form.oldCode = oldCode;
    form.newCode = newCode;
    form.merge = ticks.merge;
    form.accountAttribution = ticks.accountAttribution;
    form.centerVendor = ticks.centerVendor;
    form.progressShownOn = &gauge;
    outcome.oldCode = oldCode;
    std::vector<vendor_code::SkippedTable> skipped;
    PreviewAccess access(data, gauge, skipped);
    vendor_code::VendorCodeMaintenance maintenance(access, form);

    auto couldNot = [&](const std::string& why) {
        outcome.couldNotPreview = access.lostConnection().value_or(why);
    };
    // Stopped before the passes: only the database's triggers have run.
    auto stoppedBefore = [&] {
        outcome.notices = shownTexts(form);
        outcome.stoppedBeforePasses = true;
        outcome.triggerEffects = flagTriggers(readTriggerCatalogue(access), {});
        return outcome;
    };
    try {
        std::optional<vendor_code::TVendorCodeRequest> request;
        try {
            if (!oldCodeKnown(maintenance, form)) return stoppedBefore();
            outcome.vendorName = form.vendorName;
            request =
                maintenance.requestFromForm(vendor_code::VendorCodeMaintenance::Password::NotAsked);
        } catch (const vendor_code::ESilentAbort&) {
            return stoppedBefore();
        }
        outcome.notices = shownTexts(form);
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
    if (outcome.couldNotPreview || outcome.stoppedBeforePasses || outcome.refusedForTriggerEffects)
        return 2;
    for (const StatementRecord& s : outcome.statements) {
        if (s.locked) return 2;
    }
    if (outcome.stop || !outcome.skipped.empty()) return 1;
    return 0;
}

}  // namespace preview
