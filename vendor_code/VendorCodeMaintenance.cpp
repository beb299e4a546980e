#include "vendor_code/VendorCodeMaintenance.h"

#include <future>
#include <string>

#include "db/AsciiText.h"
#include "db/ProcedureScope.h"
#include "db/Termination.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/MergeReport.h"
#include "vendor_code/Messages.h"
#include "vendor_code/Passes.h"

namespace vendor_code {

namespace {

// The passes under the names of the options that ask for them.
const char* passName(Pass pass) {
    switch (pass) {
        case Pass::Rename:
            return "廠商代號異動";
        case Pass::AccountAttribution:
            return "帳款歸屬異動";
        case Pass::CenterVendor:
            return "中心廠編異動";
    }
    return "";
}

}  // namespace

db::ClientDataSet& lookUpVendor(db::DataAccess& data, const std::string& code) {
    return data.OpenResultSet(
        "SELECT PROVIDER_ID, PROVIDER_NAME FROM PROVIDER WHERE PROVIDER_ID = ?", {code});
}

std::string whereStopped(const PassProgress& progress) {
    std::string text = "更新未完成：程式在更新途中被結束。\n";
    // Nothing but the passes changes rows: before the first, nothing has.
    if (progress.started == 0) {
        text += "停在第一個步驟之前，資料庫沒有任何更改。";
    } else {
        const Pass running = progress.due.at(progress.started - 1);
        text += std::string("停在「") + passName(running) + "」：";
        text += progress.lastTableDone.empty()
                    ? std::string("第一個資料表之前。")
                    : "最後完成的資料表是 " + progress.lastTableDone + "，之後的資料表未處理。";
    }
    text += "\n未執行的步驟：";
    if (progress.started >= progress.due.size()) return text + "無";
    for (std::size_t i = progress.started; i < progress.due.size(); ++i) {
        if (i > progress.started) text += "、";
        text += passName(progress.due[i]);
    }
    return text;
}

void VendorCodeMaintenance::notice(const std::string& text) {
    m_data.endSharedTransaction();
    m_form.ShowNotice(text);
}

void VendorCodeMaintenance::warning(const std::string& text) {
    m_data.endSharedTransaction();
    m_form.ShowPlainWarning(text);
}

void VendorCodeMaintenance::oldCodeExit() {
    const std::string code = m_form.oldCodeText();
    if (code.empty()) return;

    db::ProcedureScope procedure(m_data);
    offerFinishing();
    db::ClientDataSet& vendors = lookUpVendor(m_data, code);
    if (vendors.recordCount() != 0) {
        m_form.setVendorName(vendors.fieldAsText(1));
        return;
    }
    notice(kOldCodeUnknown);
    m_form.setOldCodeText("");
    m_form.setVendorName("");
    m_form.focusOldCode();
}

std::optional<TVendorCodeRequest> VendorCodeMaintenance::requestFromForm(Password password) {
    const std::string newCode = m_form.newCodeText();
    if (db::trimControlAndBlank(newCode).empty()) {
        notice(kNewCodeBlank);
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
    // After the hash has started: a start's first operation opens the
    // connection here, and the hash is worked out meanwhile.
    offerFinishing();

    TVendorCodeMode mode = TVendorCodeMode::Normal;
    if (lookUpVendor(m_data, newCode).recordCount() != 0) {
        notice(kNewCodeExists);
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
                warning(kPasswordError);
                return std::nullopt;
            }
        }
        mode = TVendorCodeMode::Merge;
    }

    return TVendorCodeRequest{m_form.oldCodeText(), newCode, mode,
                              m_form.accountAttributionTicked(), m_form.centerVendorTicked()};
}

void VendorCodeMaintenance::updateClick() {
    // The lookup of the new code and the passes share a transaction when no
    // notice comes between them.
    db::ProcedureScope procedure(m_data);
    const std::optional<TVendorCodeRequest> request = requestFromForm(Password::Asked);
    if (!request) return;
    runRecorded(*request, std::nullopt);
}

void VendorCodeMaintenance::runRecorded(const TVendorCodeRequest& request,
                                        std::optional<std::int64_t> runId) {
    journal::Journal* journal = m_journal != nullptr ? m_journal->get() : nullptr;
    if (journal != nullptr) {
        try {
            if (runId) {
                // Throws NotFinishable past the catch below: a finish never runs unrecorded
                // because another program ended or took up its run.
                journal->beginAttempt(*runId);
            } else {
                runId = journal->begin(journalDatabase(m_data.databaseIdentity()),
                                       journalRequest(request));
            }
        } catch (const journal::Unusable& e) {
            m_journal->markUnusable(e.what());
            journal = nullptr;
        } catch (const journal::RunInProgress& e) {
            // Run beside it, each would move rows the other is moving.
            const journal::Run& other = e.other();
            const std::string id = std::to_string(other.id);
            const std::string what = other.title.empty()
                                         ? other.request.oldCode + " → " + other.request.newCode
                                         : other.title;
            if (runId) {
                // Still to finish once that run has ended: the next lookup or OK of this start
                // asks again, as the notice tells the operator to press OK again.
                m_journal->unfinishedLookedFor = false;
                notice(withArguments(kFinishNotBegun,
                                     {std::to_string(*runId), request.OldCode, request.NewCode,
                                      withArguments(kAnotherRunOnTheDatabase, {id, what})}));
            } else {
                notice(withArguments(kAnotherRunInProgress, {id, what, other.startedAt}));
            }
            return;
        }
    }
    if (m_journal != nullptr && m_journal->unusableNoticeDue()) {
        notice(withArguments(kJournalUnusable, {m_journal->reason()}));
    }
    RecordedAccess access(m_data, journal, runId.value_or(0));
    Gauge& gauge = m_form.progressGauge();
    std::vector<SkippedTable> skipped;
    PassProgress progress;
    try {
        runPasses(access, gauge, request, skipped, nullptr, &progress);
    } catch (...) {
        access.stopped(std::current_exception());
        // The tables the merge left behind are told before the failure
        // that ended it, which the error box shows next, whichever pass
        // failed.
        if (!skipped.empty()) notice(mergeReport(skipped));
        if (!db::terminationRequested()) throw;
        // The process is being ended: the statement in flight was the last.
        std::string failure;
        try {
            throw;
        } catch (const db::TerminationRequested&) {
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        throw UpdateCutShort(whereStopped(progress), failure);
    }
    access.finished(skipped);
    if (!skipped.empty()) notice(mergeReport(skipped));
}

std::string whyNotFinish(db::DataAccess& data, const journal::Journal& journal,
                         const journal::Run& run) {
    const std::string id = std::to_string(run.id);
    const std::vector<journal::Run> later = journal.laterRunsInvolvingItsCodes(run);
    if (!later.empty()) {
        return withArguments(kFinishRefusedLaterRun, {id, run.request.oldCode, run.request.newCode,
                                                      std::to_string(later.front().id)});
    }
    if (!run.request.merge && lookUpVendor(data, run.request.oldCode).recordCount() != 0 &&
        lookUpVendor(data, run.request.newCode).recordCount() != 0) {
        return withArguments(kFinishRefusedBothCodes,
                             {id, run.request.oldCode, run.request.newCode});
    }
    return {};
}

void VendorCodeMaintenance::offerFinishing() {
    if (m_journal == nullptr || m_journal->unfinishedLookedFor) return;
    // The connection first: the journal may still be opening on its own
    // thread meanwhile (RunJournal::openInBackground).
    const journal::Database database = journalDatabase(m_data.databaseIdentity());
    journal::Journal* journal = m_journal->get();
    std::optional<journal::Run> run;
    std::string refused;
    try {
        if (journal != nullptr) run = journal->unfinishedOn(database);
        if (run) refused = whyNotFinish(m_data, *journal, *run);
    } catch (const journal::Unusable& e) {
        // A journal whose runs cannot be read is as unusable as one that cannot be opened: the
        // operator hears so once and the operation still runs, never an error box in its place.
        m_journal->markUnusable(e.what());
        run.reset();
    }
    // Looked for once the database has answered: an operation that could
    // not reach it leaves the question to the next one, which would
    // otherwise run its own statements first.
    m_journal->unfinishedLookedFor = true;
    if (!run) return;
    if (!refused.empty()) {
        notice(refused);
        return;
    }
    m_data.endSharedTransaction();
    const journal::Request& recorded = run->request;
    if (!m_form.askYesNo(withArguments(
            kFinishQuestion, {recorded.oldCode, recorded.newCode, journal::modeText(recorded),
                              run->startedAt, journal::whereStoppedText(*run)}))) {
        return;
    }
    if (recorded.merge) {
        const std::optional<std::string> typed = m_form.askPassword(kFinishMergePassword);
        if (!typed) return;
        if (!merge_password::matches(*typed)) {
            warning(kPasswordError);
            return;
        }
    }
    // The operator may have taken any time over the boxes: what counts is what holds as the
    // finish begins. A connection lost meanwhile is made again from the definition as it reads
    // now, which may name another database: the record's codes are of the one it was asked about.
    const journal::Database reached = journalDatabase(m_data.databaseIdentity());
    if (!reached.sameAs(database)) {
        notice(withArguments(kFinishNotBegun,
                             {std::to_string(run->id), recorded.oldCode, recorded.newCode,
                              withArguments(kFinishOtherDatabase, {reached.name, database.name})}));
        return;
    }
    // The finish begins. PROVIDER is read again here; the journal's part is checked again under its
    // write lock as the attempt is recorded, so that two starts never finish one run together.
    std::string refusedNow;
    try {
        refusedNow = whyNotFinish(m_data, *journal, *run);
    } catch (const journal::Unusable& e) {
        // Without its record a finish could be taken up by another start at the same time.
        m_journal->markUnusable(e.what());
        notice(withArguments(kFinishNotBegun, {std::to_string(run->id), recorded.oldCode,
                                               recorded.newCode, e.what()}));
        return;
    }
    if (!refusedNow.empty()) {
        notice(refusedNow);
        return;
    }
    try {
        runRecorded(recordedRequest(recorded), run->id);
    } catch (const journal::NotFinishable& e) {
        notice(withArguments(kFinishNotBegun, {std::to_string(run->id), recorded.oldCode,
                                               recorded.newCode, e.what()}));
    }
}

}  // namespace vendor_code
