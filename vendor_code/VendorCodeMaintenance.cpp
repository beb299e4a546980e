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

void VendorCodeMaintenance::oldCodeExit() {
    const std::string code = m_form.oldCodeText();
    if (code.empty()) return;

    db::ClientDataSet& vendors = m_data.OpenResultSet(kVendorByCode, {code});
    if (vendors.recordCount() != 0) {
        m_form.setVendorName(vendors.fieldAsText(1));
        return;
    }
    m_form.ShowNotice(kOldCodeUnknown);
    m_form.setOldCodeText("");
    m_form.setVendorName("");
    m_form.focusOldCode();
}

std::optional<TVendorCodeRequest> VendorCodeMaintenance::requestFromForm(Password password) {
    const std::string newCode = m_form.newCodeText();
    if (db::trimControlAndBlank(newCode).empty()) {
        m_form.ShowNotice(kNewCodeBlank);
        AbortSilently();
    }
    // A code the code page cannot hold is refused before the first
    // statement: in merge mode the rename pass would pass over every table
    // and the later passes would still run.
    m_data.checkParams({m_form.oldCodeText(), newCode});

    // The merge password's hash is slow on purpose: it is worked out beside
    // the lookup of the new code (which may also open the connection), so a
    // merge costs no more than its database work. Unused when the new code
    // turns out to be free.
    std::string passwordStarted;
    std::future<bool> passwordCheck;
    if (m_form.mergeTicked() && password == Password::Asked) {
        passwordStarted = m_form.mergePasswordText();
        passwordCheck = merge_password::startCheck(passwordStarted);
    }

    TVendorCodeMode mode = TVendorCodeMode::Normal;
    if (m_data.OpenResultSet(kVendorByCode, {newCode}).recordCount() != 0) {
        m_form.ShowNotice(kNewCodeExists);
        if (!m_form.mergeTicked()) {
            m_form.setNewCodeText("");
            m_form.focusOldCode();
            AbortSilently();
        }
        if (password == Password::Asked) {
            // The password as it stands now, after the notice, is the one that counts.
            const std::string typed = m_form.mergePasswordText();
            const bool matches = passwordCheck.valid() && typed == passwordStarted
                                     ? passwordCheck.get()
                                     : merge_password::matches(typed);
            if (!matches) {
                m_form.ShowPlainWarning(kPasswordError);
                return std::nullopt;
            }
        }
        mode = TVendorCodeMode::Merge;
    }

    return TVendorCodeRequest{m_form.oldCodeText(), newCode, mode,
                              m_form.accountAttributionTicked(), m_form.centerVendorTicked()};
}

void VendorCodeMaintenance::updateClick() {
    const std::optional<TVendorCodeRequest> request = requestFromForm(Password::Asked);
    if (!request) return;
    Gauge& gauge = m_form.progressGauge();
    std::vector<SkippedTable> skipped;
    try {
        runPasses(m_data, gauge, *request, skipped);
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
