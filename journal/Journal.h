#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The run journal: every update the tool starts, recorded before its first
// statement, and how it ended. It lives on the operator's machine, one file
// per user, and is what lets an update cut short be finished later. A plan of
// many updates is one run too, with the units of its work recorded as each is
// done, so that the same command run again carries on where it stopped.
namespace journal {

// Which database a run was on, as its server identifies it (the same fields
// as db::DatabaseIdentity; the journal does not depend on the database layer).
struct Database {
    std::string server;   // empty for this machine's embedded engine
    std::string fileId;   // the database file's id as the server reports it
    std::string created;  // its creation date as the server reports it
    std::string name;     // the definition's Database as written (for display and --database)
    // Same server, same file id, same creation date; the name counts only where the server
    // reports no file id (then the name must be the same too).
    bool sameAs(const Database& other) const;
};

// The request as the update procedure made it (codes in UTF-8, as typed).
struct Request {
    std::string oldCode;
    std::string newCode;
    bool merge = false;
    bool accountAttribution = false;
    bool centerVendor = false;
};

// A statement of a run: the last one it knows was done, or the one that failed.
struct Place {
    std::string pass;   // "rename", "account-attribution", "center-vendor"; empty: none yet
    std::string table;  // UTF-8, padding removed
    std::string column;
};

enum class State {
    Running,         // begun; not ended as far as the journal knows
    Finished,        // every due statement ran (a merge's passed-over tables are named)
    Failed,          // a statement failed: `place` is that statement, `failure` the server's text
    Terminated,      // the process was asked to end (SIGTERM, the window closed) mid-run
    ConnectionLost,  // the connection went away mid-run
    Abandoned,       // closed by hand: it will never be finished
};

enum class RunKind {
    Update,  // one request, as the window runs it; the window may finish it
    Plan,    // many requests carried out as one plan; only the same command again finishes it
    Chain,   // a plan carried out on several databases, its plan runs under it
};

// The kind's key in the history program's JSON: "update", "plan", "chain".
std::string_view kindKey(RunKind kind);

// The state's key in the history program's JSON: "running", "finished", "failed",
// "terminated", "connection-lost", "abandoned" (the journal's file holds the same words).
std::string_view stateKey(State state);

struct Run {
    std::int64_t id = 0;
    RunKind kind = RunKind::Update;
    std::optional<std::int64_t> parentId;  // the chain run a plan run belongs to
    Database database;
    // An update run's request; a plan run's summary of its requests (its mode and options).
    Request request;
    std::string title;    // a plan run's name for the operator; empty for an update run
    std::string planKey;  // what tells the same command again on the same database
    std::size_t unitsTotal = 0;
    std::size_t unitsDone = 0;
    std::string user;       // who ran it (login name)
    std::string host;       // on which machine
    std::string startedAt;  // local time, "YYYY-MM-DD HH:MM:SS"
    std::string endedAt;    // when its last attempt ended; empty while Running
    int attempts = 1;       // the first run and every finish tried since
    State state = State::Running;
    // Running: the last statement known done (the run stopped at or after
    // it when its process is gone). Failed: the statement that failed.
    // Terminated/ConnectionLost: the statement in flight or the last done.
    Place place;
    std::string failure;                  // the failure's text, when one ended it
    std::vector<std::string> passedOver;  // Finished merges: the tables passed over
    // Running and its process (same host, same boot, same process) is still alive:
    // it is being run right now and is nobody's to finish.
    bool inProgress = false;

    // Left half-done: to be offered for finishing (not Finished, not
    // Abandoned, not in progress, and, for an update run, not ended before its
    // first UPDATE: a plan run cannot tell that, and running it again is safe).
    bool unfinished() const;
};

// The journal cannot be used. what() is the reason, for the operator
// (the notice's %1): the folder cannot be made, the file cannot be written,
// is not a journal or is damaged, is locked by another program, or was
// made by a newer version.
class Unusable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A finish that may not begin (beginAttempt): since the caller read the run, another program
// finished, abandoned or took it up, or began a later run on its codes. what() is the reason,
// for the operator ("它已經完成", "另一個程式正在完成它", ...). Not Unusable: the journal works,
// and the finish must not run without its record.
class NotFinishable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run may not begin or go on (begin, beginPlan, beginAttempt): another program's run on the
// same database is in progress now on this machine, and two at once would each move rows the
// other is moving. Nothing was written.
class RunInProgress : public std::runtime_error {
public:
    explicit RunInProgress(Run other);
    const Run& other() const { return m_other; }

private:
    Run m_other;
};

class Journal {
public:
    // $XDG_STATE_HOME/quorlan/journal.sqlite, ~/.local/state/quorlan/... without it.
    static std::filesystem::path defaultPath();

    // Opens the journal, making the folder and the file when absent. Throws
    // Unusable; a file it cannot read is never overwritten or replaced.
    explicit Journal(const std::filesystem::path& file = defaultPath());
    // The same, waiting at most `busyTimeout` for another program's write to end before the
    // journal counts as locked (the tests' way to see a lock without waiting for it).
    Journal(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout);
    // For reading only, as a preview does: the file must exist, and it is left exactly as it
    // is, whatever its format. One of an older format, or an empty one, is read from a copy in
    // memory brought up to date there; the older program that wrote it still reads it after.
    // Throws Unusable; anything that writes fails with Unusable.
    struct ReadOnly {};
    Journal(const std::filesystem::path& file, ReadOnly);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Records a new run as Running, synced to disk before it returns. Throws Unusable, and
    // RunInProgress while another program's run on the database is in progress.
    std::int64_t begin(const Database& database, const Request& request);
    // The same for a plan run (`kind` Plan or Chain), with the plan as the caller
    // serialises it (kept as given, whatever its size) and the number of its units.
    std::int64_t beginPlan(const Database& database, const Request& summary, RunKind kind,
                           const std::string& title, const std::string& planKey,
                           const std::string& planText, std::size_t unitsTotal,
                           std::optional<std::int64_t> parent = {});
    // One unit of a plan run's work is done: on disk before it returns, so that
    // it is never sent again. Recording one twice keeps one. Throws Unusable
    // when it cannot be written: the run must stop then.
    void unitDone(std::int64_t id, const std::string& unit);
    // A finish of run `id` starts: Running again, one more attempt, this
    // process's; synced before it returns. Throws NotFinishable, the record
    // left as it is, when the run is no longer one to finish: Finished,
    // Abandoned, or Running in a process still alive, or (an update run)
    // a later run involves its codes (laterRunsInvolvingItsCodes). Throws
    // RunInProgress while another program's run on its database is in
    // progress, Unusable when the journal cannot be written.
    void beginAttempt(std::int64_t id);
    // The statement just done. Cheap: written now and then (a few times a
    // second at most, and at each change of pass), never synced on its own;
    // a failure to write is kept quiet (the run goes on).
    void reached(std::int64_t id, const Place& place);
    // The ends of a run (or of a finish). A stop is synced before it returns;
    // the end of a finished run is written but not synced on its own (lost
    // only to a power cut, it leaves the run offered for a finish that changes
    // nothing). They never throw: a run must never fail for its record.
    void finished(std::int64_t id, const std::vector<std::string>& passedOver) noexcept;
    // A stop with no place of its own (nothing done since the attempt began)
    // keeps the place an earlier attempt recorded.
    void stopped(std::int64_t id, State state, const Place& place,
                 const std::string& failure) noexcept;
    // Closes an unfinished run for good and returns it as it was before: what it left
    // half-done is told by how it stopped, which the closed record no longer says (a lost
    // connection's statement may have been done, a failed one was not). Throws
    // std::runtime_error (for the operator) when `id` is no such run or is not unfinished.
    // A chain's databases' runs left unfinished are closed with it, each as it was added to
    // `closedWithIt` where given.
    Run abandon(std::int64_t id, std::vector<Run>* closedWithIt = nullptr);

    // Newest first.
    std::vector<Run> runs() const;
    std::optional<Run> run(std::int64_t id) const;
    // A plan run's units done, in the order they were recorded.
    std::vector<std::string> unitsDone(std::int64_t id) const;
    // A plan run's plan as it was begun; empty for a run that has none.
    std::string planText(std::int64_t id) const;
    // The newest unfinished update run on this database, if any: the window's
    // to finish. Plan runs are never among them.
    std::optional<Run> unfinishedOn(const Database& database) const;
    // The runs on the same database begun after `run` whose old or new code
    // is either of its codes, as the server compares them (trailing blanks
    // do not count), and every later plan run there, whose codes the journal
    // does not read. A finish would undo or redo their work. Newest first.
    std::vector<Run> laterRunsInvolvingItsCodes(const Run& run) const;
    // The unfinished plan and chain runs on this database, newest first.
    std::vector<Run> unfinishedPlansOn(const Database& database) const;
    // The newest of them begun with `planKey`: what the same command run again finishes.
    std::optional<Run> unfinishedPlanOn(const Database& database, const std::string& planKey) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Texts for the operator (zh-TW), shared by the window and quorlan-history.
// "一般" or "合併", then the ticked options: "合併，帳款歸屬異動、中心廠編異動".
std::string modeText(const Request& request);
// Where the run stopped, e.g. "「廠商代號異動」的資料表 SALE_SUMMARY（PROVIDER_ID）失敗：<text>",
// "「廠商代號異動」的資料表 STOCK 或其後（程式中途結束）", "第一個敘述之前".
std::string whereStoppedText(const Run& run);
// What a run left half-done, said when it is abandoned.
std::string halfDoneText(const Run& run);
// "單筆異動", "批次異動", "多資料庫異動".
std::string kindText(RunKind kind);
// A plan run's progress: "3 / 10 個單元".
std::string unitsText(const Run& run);

}  // namespace journal
