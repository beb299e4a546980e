#include "VendorCodeMaintenance.h"

#include <future>
#include <string>

#include "IniFile.h"
#include "MergePassword.h"
#include "MergeReport.h"
#include "Messages.h"
#include "Passes.h"

namespace vendor_code {

namespace {

constexpr const char* kVendorByCode =
    "SELECT PROVIDER_ID, PROVIDER_NAME FROM PROVIDER WHERE PROVIDER_ID = ?";

}  // namespace

void VendorCodeMaintenance::OldCodeExit() {
    const std::string code = m_form.OldCode();
    if (code.empty()) return;

    db::ClientDataSet& vendors = m_data.OpenResultSet(kVendorByCode, {code});
    if (vendors.RecordCount() != 0) {
        m_form.SetVendorName(vendors.FieldAsText(1));
        return;
    }
    m_form.ShowNotice(kOldCodeUnknown);
    m_form.SetOldCode("");
    m_form.SetVendorName("");
    m_form.FocusOldCode();
}

void VendorCodeMaintenance::UpdateClick() {
    const std::string newCode = m_form.NewCode();
    if (db::trimControlAndBlank(newCode).empty()) {
        m_form.ShowNotice(kNewCodeBlank);
        AbortSilently();
    }
    // A code the code page cannot hold is refused before the first
    // statement: in merge mode the rename pass would pass over every table
    // and the later passes would still run.
    m_data.CheckParams({m_form.OldCode(), newCode});

    // The merge password's hash is slow on purpose: it is worked out beside
    // the lookup of the new code (which may also open the connection), so a
    // merge costs no more than its database work. Unused when the new code
    // turns out to be free.
    std::string passwordStarted;
    std::future<bool> passwordCheck;
    if (m_form.MergeTicked()) {
        passwordStarted = m_form.MergePasswordText();
        passwordCheck = MergePassword::StartCheck(passwordStarted);
    }

    TVendorCodeMode mode = TVendorCodeMode::Normal;
    if (m_data.OpenResultSet(kVendorByCode, {newCode}).RecordCount() != 0) {
        m_form.ShowNotice(kNewCodeExists);
        if (!m_form.MergeTicked()) {
            m_form.SetNewCode("");
            m_form.FocusOldCode();
            AbortSilently();
        }
        // The password as it stands now, after the notice, is the one that counts.
        const std::string typed = m_form.MergePasswordText();
        const bool matches = passwordCheck.valid() && typed == passwordStarted
                                 ? passwordCheck.get()
                                 : MergePassword::Matches(typed);
        if (!matches) {
            m_form.ShowPlainWarning(kPasswordError);
            return;
        }
        mode = TVendorCodeMode::Merge;
    }

    const TVendorCodeRequest request{m_form.OldCode(), newCode, mode,
                                     m_form.AccountAttributionTicked(),
                                     m_form.CenterVendorTicked()};
    Gauge& gauge = m_form.ProgressGauge();
    std::vector<SkippedTable> skipped;
    try {
        RenamePass(m_data, gauge, request, skipped);
        if (request.ChangeAccountAttribution) AccountAttributionPass(m_data, gauge, request);
        if (request.ChangeCenterVendor) CenterVendorPass(m_data, gauge, request);
    } catch (...) {
        // The tables the merge left behind are told before the failure
        // that ended it, which the error box shows next, whichever pass
        // failed.
        if (!skipped.empty()) m_form.ShowNotice(mergeReport(skipped));
        throw;
    }
    if (!skipped.empty()) m_form.ShowNotice(mergeReport(skipped));
}

}  // namespace vendor_code
