#pragma once

#include <optional>

#include "db/DataAccess.h"
#include "vendor_code/Passes.h"
#include "vendor_code/RunRecord.h"
#include "vendor_code/TVendorCodeRequest.h"
#include "vendor_code/VendorCodeForm.h"

namespace vendor_code {

// The two events of the window that enter the maintenance logic. Both run
// synchronously to their end inside the event; failures rise to the
// caller (the event loop's error box), AbortSilently included.
// Where an update cut short stopped, for the operator who is to finish it:
// the running pass and the last table it finished, and the passes not run.
std::string whereStopped(const PassProgress& progress);

// The window's lookup of a vendor by its code, for both boxes: PROVIDER's
// row whose PROVIDER_ID equals `code` as the server compares codes, with
// its name, in the shared result set. The update procedure decides the mode
// by whether it finds one.
db::ClientDataSet& lookUpVendor(db::DataAccess& data, const std::string& code);

// Why a run the journal holds as half-done must not be finished now (for the
// operator); empty when it may be: a later run on this database involved
// either of its codes, or, in normal mode, PROVIDER now holds both codes
// (finishing would merge without the password). Reads PROVIDER through `data`.
std::string whyNotFinish(db::DataAccess& data, const journal::Journal& journal,
                         const journal::Run& run);

class VendorCodeMaintenance {
public:
    // `journal`, when given, records every update before its first statement
    // and offers, at the first attachment of the start, to finish one that
    // was left half-done on this database.
    VendorCodeMaintenance(db::DataAccess& data, VendorCodeForm& form, RunJournal* journal = nullptr)
        : m_data(data), m_form(form), m_journal(journal) {}

    // Leaving the old code box: look the vendor up.
    void oldCodeExit();
    // Pressing OK: validate, decide the mode, run the passes.
    void updateClick();

    // Whether a merge must be let through by the merge password. Only a run
    // that changes nothing goes without it.
    enum class Password { Asked, NotAsked };
    // The first half of updateClick: validates the form and decides the
    // mode, with the same notices and the same silent aborts; nothing when
    // the password was wrong (its warning shown). No statement but the
    // lookup of the new code has run when it returns.
    std::optional<TVendorCodeRequest> requestFromForm(Password password);

private:
    // The form's notice and warning, after the shared transaction ends: the
    // operator may take any time over a dialog.
    void notice(const std::string& text);
    void warning(const std::string& text);
    // Once per start, before the first operation's own statement: a run
    // the journal holds as half-done on this database is offered for
    // finishing, or refused with the reason.
    void offerFinishing();
    // Runs the passes for `request`, recorded as run `runId` (a new record when none).
    void runRecorded(const TVendorCodeRequest& request, std::optional<std::int64_t> runId);

    db::DataAccess& m_data;
    VendorCodeForm& m_form;
    RunJournal* m_journal;
};

}  // namespace vendor_code
