#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "db/ForwardingAccess.h"
#include "journal/Journal.h"
#include "vendor_code/Passes.h"
#include "vendor_code/TVendorCodeRequest.h"

namespace vendor_code {

// The run journal as one start of the tool uses it: opened at its first use,
// or the reason it cannot be, and what this start has done about it.
class RunJournal {
public:
    explicit RunJournal(std::filesystem::path file = journal::Journal::defaultPath())
        : m_file(std::move(file)) {}

    // Starts opening the journal on a thread of its own, so that the first
    // operation finds it open: opening reads and checks the file, which the
    // operator need not wait for. Without it, get() opens it there and then.
    void openInBackground();
    // The journal; nullptr when it cannot be used (reason()).
    journal::Journal* get();
    // A write failed after the journal opened (another program holds it).
    void markUnusable(const std::string& reason);
    const std::string& reason() const { return m_reason; }
    // True the first time it is asked after the journal turned out unusable:
    // the operator hears of it once per start.
    bool unusableNoticeDue();
    // Whether this start has looked for a half-done run already.
    bool unfinishedLookedFor = false;

private:
    std::filesystem::path m_file;
    bool m_tried = false;
    std::future<std::unique_ptr<journal::Journal>> m_opening;
    std::unique_ptr<journal::Journal> m_journal;
    std::string m_reason;
    bool m_noticeShown = false;
};

journal::Database journalDatabase(const db::DatabaseIdentity& identity);
journal::Request journalRequest(const TVendorCodeRequest& request);
TVendorCodeRequest recordedRequest(const journal::Request& request);

// The database as the passes see it while a run is recorded: every call goes
// on unchanged, and each UPDATE that returns is noted in the journal as the
// run's last statement done (cheaply: the journal writes it now and then,
// never syncing for it). The statement in flight when a failure came is
// kept for the record of how the run ended.
class RecordedAccess final : public db::ForwardingAccess {
public:
    // `journal` may be null (no record is kept): the passes run the same.
    RecordedAccess(db::DataAccess& data, journal::Journal* journal, std::int64_t runId)
        : ForwardingAccess(data), m_journal(journal), m_runId(runId) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override;
    void executeUpdate(const db::Update& update) override;

    // Records how the run ended: finished, or stopped by `failure` (the
    // exception in flight), which the caller then lets go on.
    void finished(const std::vector<SkippedTable>& skipped) noexcept;
    void stopped(std::exception_ptr failure) noexcept;

private:
    journal::Journal* m_journal;
    std::int64_t m_runId;
    journal::Place m_lastDone;
    // The statement that failed last, while no other has been sent since.
    std::optional<journal::Place> m_failedAt;
    // The first statement a lost connection failed, while none has gone
    // through since. A merge passes the failing tables over and stops only
    // at a later statement; the record must not place the stop beyond the
    // tables the lost connection left undone.
    std::optional<journal::Place> m_lostAt;
};

}  // namespace vendor_code
