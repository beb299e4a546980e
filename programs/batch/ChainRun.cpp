#include "programs/batch/ChainRun.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "db/AsciiText.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/EmbeddedEngine.h"
#include "db/SqlConnection.h"
#include "db/Termination.h"
#include "db/UserSettings.h"
#include "journal/Journal.h"
#include "programs/batch/ChainBoard.h"
#include "programs/preview/LockTimeout.h"
#include "vendor_code/BatchRun.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/RunRecord.h"

namespace batch {

namespace {

// Every database's thread writes its own units to the journal, each synced:
// with fifty at once a writer may wait for the others' syncs, which is no
// reason to stop a database.
constexpr std::chrono::seconds kJournalWait{120};

// The database's progress on the board, and the table it was at last.
class DatabaseProgress final : public ProgressLine {
public:
    DatabaseProgress(ChainBoard& board, std::size_t index)
        : ProgressLine(nullptr, false), m_board(board), m_index(index) {}
    void show(const vendor_code::BatchProgress& progress) override {
        if (!progress.table.empty()) lastTable = progress.table;
        m_board.progress(m_index, progress);
    }
    void clear() override {}

    std::string lastTable;

private:
    ChainBoard& m_board;
    std::size_t m_index;
};

// One database of the chain from its check to its end.
struct Worker {
    std::size_t index = 0;
    Arguments args;  // the command's, with the database's own mapping
    std::vector<vendor_code::MappingPair> pairs;
    std::string key;  // planKey of pairs and args
    std::unique_ptr<db::Database> data;
    std::unique_ptr<journal::Journal> journal;
    std::optional<journal::Database> reached;  // the database its connection reached
    bool ready = false;                        // checked: it runs unless the whole run is a preview
};

// Runs work(i) for every i below `count`, at most `jobs` at once. `work`
// throws nothing.
void inParallel(std::size_t count, int jobs, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    const std::size_t n = std::min(count, static_cast<std::size_t>(jobs));
    for (std::size_t t = 0; t < n; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// The chain's unit for a database it finished: the section and the plan run
// that finished there, which may have begun alone or under another chain
// (the same command on fewer sections) and so is not the chain's child.
std::string doneUnit(const std::string& section, std::int64_t run) {
    return "database " + section + ": run " + std::to_string(run);
}

std::string stepText(const vendor_code::Plan& plan, std::size_t i) {
    const vendor_code::PlanStep& step = plan.steps[i];
    return "step " + std::to_string(i + 1) + " (" + step.oldCode + " -> " + step.newCode + ")";
}

// The first step whose mode the run found other than the check did.
std::optional<std::size_t> modeChanged(const vendor_code::Plan& checked,
                                       const vendor_code::Plan& run) {
    for (std::size_t i = 0; i < std::min(checked.steps.size(), run.steps.size()); ++i) {
        if (checked.steps[i].oldCode == run.steps[i].oldCode &&
            checked.steps[i].newCode == run.steps[i].newCode &&
            checked.steps[i].mode != run.steps[i].mode)
            return i;
    }
    return std::nullopt;
}

std::string checkedText(const DatabaseOutcome& o) {
    const std::size_t merging = mergeSteps(o.plan);
    std::string text = o.resumed ? "checked: goes on with its stopped run, " : "checked: ";
    text += std::to_string(o.plan.steps.size()) + " steps, " +
            std::to_string(o.plan.steps.size() - merging) + " rename, " + std::to_string(merging) +
            " merge";
    return text;
}

std::string journalUnusable(const journal::Unusable& e) {
    return std::string("the run journal cannot be used (") + e.what() + ")";
}

// The rows the single run changed; none where the server counted none, or
// where one column's count is not known: a sum of the others would say too few.
std::optional<std::int64_t> rowsChanged(const Outcome& single) {
    std::optional<std::int64_t> rows;
    for (const vendor_code::ChangedRows& c : single.batch.changed) {
        if (!c.rows) return std::nullopt;
        rows = rows.value_or(0) + *c.rows;
    }
    return rows;
}

class Chain {
public:
    Chain(const Arguments& args, const std::vector<ChainDatabase>& databases,
          const std::function<std::string()>& askPassword, ChainBoard& board, ChainOutcome& outcome)
        : m_args(args), m_askPassword(askPassword), m_board(board), m_outcome(outcome) {
        m_outcome.preview = args.preview;
        m_outcome.databases.resize(databases.size());
        m_workers.resize(databases.size());
        m_journalFile = journal::Journal::defaultPath();
        m_codePage = db::user_settings::codePage();
        // The chain is known by its file wherever it is run from and however
        // its path is spelled ("./chain.ini", a link): spelled otherwise, the
        // same command again would begin a new chain and check afresh a store
        // this one had finished, where a swap would pass the check and be undone.
        std::error_code failed;
        std::filesystem::path file = std::filesystem::weakly_canonical(*args.databasesFile, failed);
        if (failed) file = std::filesystem::absolute(*args.databasesFile);
        m_file = file.string();
        for (std::size_t i = 0; i < databases.size(); ++i) {
            Worker& w = m_workers[i];
            w.index = i;
            w.args = args;
            w.args.section = databases[i].section;
            w.args.databasesFile.reset();
            w.args.holdStatements = false;
            if (databases[i].mappingFile) {
                w.args.mappingFile = databases[i].mappingFile;
                w.args.codes.clear();
            }
            m_outcome.databases[i].name = databases[i].section;
        }
    }

    void run();

private:
    void readRequests();
    void check(Worker& w);
    void refuseSharedDatabases();
    bool allDone() const;
    void runOne(Worker& w);
    void endedBeforeAnyChange(Worker& w);
    void previewOne(Worker& w);
    std::string password();
    std::unique_ptr<journal::Journal> openJournal() const;
    void recordEnd();

    const Arguments& m_args;
    const std::function<std::string()>& m_askPassword;
    ChainBoard& m_board;
    ChainOutcome& m_outcome;
    std::vector<Worker> m_workers;
    std::filesystem::path m_journalFile;
    std::string m_codePage;
    std::string m_file;
    // A stopped chain's first attempt, in the journal's own words for times.
    std::string m_chainStartedAt;
    std::unique_ptr<journal::Journal> m_journal;
    std::mutex m_passwordMutex;
    std::optional<std::string> m_password;
};

// Each database's request: its own mapping's pairs, or the command's. A
// database whose own file is refused is refused alone; the command's own
// request refused stops everything (it throws).
void Chain::readRequests() {
    std::optional<std::vector<vendor_code::MappingPair>> common;
    if (m_args.mappingFile || !m_args.codes.empty()) common = pairsOf(m_args);
    for (Worker& w : m_workers) {
        DatabaseOutcome& o = m_outcome.databases[w.index];
        try {
            w.pairs =
                w.args.mappingFile == m_args.mappingFile && common ? *common : pairsOf(w.args);
            w.key = planKey(w.pairs, w.args);
        } catch (const std::exception& e) {
            o.end = DatabaseEnd::Refused;
            o.failure = "mapping " + *w.args.mappingFile + ": " + e.what();
        }
    }
}

void Chain::check(Worker& w) {
    DatabaseOutcome& o = m_outcome.databases[w.index];
    m_board.begin(w.index, "checking");
    db::DatabaseIdentity identity;
    try {
        auto connection = std::make_unique<db::SqlConnection>(
            m_file, &db::user_settings::driverDefinitionFile, w.args.section);
        // A preview's check and its run share the one transaction it rolls back.
        if (m_args.preview) connection->holdOneTransaction(preview::lockTimeout());
        w.data = std::make_unique<db::Database>(std::move(connection), db::CodePage(m_codePage));
        identity = w.data->databaseIdentity();
        o.database = identity.name;
        w.reached = vendor_code::journalDatabase(identity);
    } catch (const db::TerminationRequested&) {
        endedBeforeAnyChange(w);
        return;
    } catch (const std::exception& e) {
        o.end = DatabaseEnd::Unreachable;
        o.failure = e.what();
        m_board.end(w.index, "unreachable: " + o.failure, true);
        return;
    }
    try {
        w.journal = openJournal();
        const journal::Database database = vendor_code::journalDatabase(identity);
        if (m_outcome.resumed && w.journal) {
            const std::vector<std::string> units = w.journal->unitsDone(*m_outcome.runId);
            const std::set<std::string> chainDone(units.begin(), units.end());
            for (const journal::Run& r : w.journal->runs()) {
                // Begun since this chain began (a record's id is never below an earlier
                // one's), or begun before it and finished since: the same plan finished there
                // meanwhile, under the same command on fewer sections or alone; checked
                // afresh, a swap would pass and be undone. A finish in the chain's first
                // second counts: a store taken for done is truthfully done, one run twice
                // is not undone.
                const bool underThisChain =
                    r.parentId == m_outcome.runId ||
                    chainDone.count(doneUnit(w.args.section, r.id)) != 0 ||
                    r.id > *m_outcome.runId ||
                    (!m_chainStartedAt.empty() && r.endedAt >= m_chainStartedAt);
                if (underThisChain && r.kind == journal::RunKind::Plan && r.planKey == w.key &&
                    r.state == journal::State::Finished && r.database.sameAs(database)) {
                    o.end = DatabaseEnd::AlreadyDone;
                    o.runId = r.id;
                    o.passedOver = r.passedOver;
                    m_board.end(w.index, "skipped: finished by run " + std::to_string(r.id), true);
                    return;
                }
            }
        }
        const std::optional<journal::Run> stopped =
            w.journal ? w.journal->unfinishedPlanOn(database, w.key) : std::nullopt;
        if (stopped) {
            std::map<std::string, std::string> temporary;
            vendor_code::readPlanText(w.journal->planText(stopped->id), o.plan, temporary);
            o.resumed = true;
            o.runId = stopped->id;
        } else {
            vendor_code::checkMappingAgainst(*w.data, w.pairs);
            o.plan = vendor_code::planFor(*w.data, w.pairs, w.args.accountAttribution,
                                          w.args.centerVendor);
        }
        vendor_code::refuseMergesUnlessAllowed(o.plan, w.args.merge);
        w.ready = true;
        o.end = DatabaseEnd::Checked;
        m_board.end(w.index, checkedText(o), false);
    } catch (const db::TerminationRequested&) {
        endedBeforeAnyChange(w);
    } catch (const db::DbError& e) {
        o.end = e.connectionLost() ? DatabaseEnd::Unreachable : DatabaseEnd::Refused;
        o.failure = e.what();
        m_board.end(w.index,
                    std::string(o.end == DatabaseEnd::Unreachable ? "unreachable: " : "refused: ") +
                        o.failure,
                    true);
    } catch (const journal::Unusable& e) {
        o.end = DatabaseEnd::Refused;
        o.failure = journalUnusable(e);
        m_board.end(w.index, "refused: " + o.failure, true);
    } catch (const std::exception& e) {
        o.end = DatabaseEnd::Refused;
        o.failure = e.what();
        m_board.end(w.index, "refused: " + o.failure, true);
    }
}

// Two sections reaching one database (the same file spelled two ways, a
// block copied and its Database left as it was) would run the plan there
// twice, the second time on what the first left: a swap undone, a chain
// renamed on by one more step. Which of them was meant cannot be told, so
// neither runs.
void Chain::refuseSharedDatabases() {
    for (Worker& w : m_workers) {
        if (!w.ready) continue;
        for (const Worker& other : m_workers) {
            // A server that names no file id tells no two databases apart.
            if (&other == &w || !other.reached || w.reached->fileId.empty() ||
                !w.reached->sameAs(*other.reached))
                continue;
            DatabaseOutcome& o = m_outcome.databases[w.index];
            w.ready = false;
            w.data.reset();
            o.end = DatabaseEnd::Refused;
            o.failure = "it reaches the same database as [" + other.args.section +
                        "]: a database is worked on under one section only";
            m_board.end(w.index, "refused: " + o.failure, true);
            break;
        }
    }
}

std::unique_ptr<journal::Journal> Chain::openJournal() const {
    if (!m_args.preview) return std::make_unique<journal::Journal>(m_journalFile, kJournalWait);
    // A preview reads a journal that is there and never makes one, nor brings
    // an older one up to date; without one it cannot tell what the same
    // command again would go on with, and says what it can.
    std::error_code failed;
    if (!std::filesystem::exists(m_journalFile, failed)) return nullptr;
    try {
        return std::make_unique<journal::Journal>(m_journalFile, journal::Journal::ReadOnly{});
    } catch (const journal::Unusable&) {
        return nullptr;
    }
}

std::string Chain::password() {
    std::lock_guard<std::mutex> lock(m_passwordMutex);
    if (!m_password) m_password = m_askPassword();
    return *m_password;
}

// Asked to end before anything was sent there: the same command again works on it.
void Chain::endedBeforeAnyChange(Worker& w) {
    DatabaseOutcome& o = m_outcome.databases[w.index];
    w.ready = false;
    o.end = DatabaseEnd::Stopped;
    o.failure = kEndedBeforeAnyChange;
    m_board.end(w.index, "stopped: " + o.failure, true);
    w.data.reset();
}

void Chain::runOne(Worker& w) {
    DatabaseOutcome& o = m_outcome.databases[w.index];
    m_board.begin(w.index, o.resumed ? "going on" : "running");
    DatabaseProgress progress(m_board, w.index);
    Outcome single;
    Arguments args = w.args;
    args.parentRun = m_outcome.runId;
    bool lost = false;
    try {
        batch::run(
            args, *w.data, *w.journal, [this] { return password(); }, progress, single);
    } catch (const journal::Unusable& e) {
        single.status = kCouldNotStart;
        single.failure = journalUnusable(e);
    } catch (const journal::RunInProgress& e) {
        // Nothing sent: the same command again works on it once the other has ended.
        single.status = kStopped;
        single.failure = e.what();
    } catch (const db::TerminationRequested&) {
        endedBeforeAnyChange(w);
        return;
    } catch (const db::DbError& e) {
        single.status = kCouldNotStart;
        single.failure = e.what();
        lost = e.connectionLost();
    } catch (const std::exception& e) {
        single.status = kCouldNotStart;
        single.failure = e.what();
    }
    const vendor_code::Plan checked = o.plan;
    if (!single.plan.steps.empty()) o.plan = single.plan;
    if (single.runId) o.runId = single.runId;
    o.resumed = o.resumed || single.resumed;
    o.statementsSent = single.batch.statementsSent;
    o.failure = single.failure;
    o.rows = rowsChanged(single);
    std::string said;
    switch (single.status) {
        case kFinished:
            o.end = DatabaseEnd::Finished;
            said = "finished";
            break;
        case kLeftTablesBehind:
            o.end = DatabaseEnd::LeftTablesBehind;
            said = "finished, tables left behind";
            break;
        case kStopped:
            o.end = DatabaseEnd::Stopped;
            o.table = progress.lastTable;
            said = "stopped" + (o.table.empty() ? std::string() : " at or after table " + o.table) +
                   ": " + o.failure;
            break;
        default:
            if (lost) {
                o.end = DatabaseEnd::Unreachable;
                said = "unreachable: " + o.failure;
            } else if (const auto step = modeChanged(checked, single.plan)) {
                // Nothing of it was sent: it stops before the step, for the
                // operator to look at that vendor.
                o.end = DatabaseEnd::Stopped;
                o.failure = stepText(single.plan, *step) + " is a " +
                            modeWord(single.plan.steps[*step].mode) +
                            " now, not as checked: " + o.failure;
                said = "stopped before " + o.failure;
            } else {
                o.end = DatabaseEnd::Refused;
                said = "refused: " + o.failure;
            }
    }
    if ((o.end == DatabaseEnd::Finished || o.end == DatabaseEnd::LeftTablesBehind) &&
        m_outcome.runId && o.runId) {
        try {
            w.journal->unitDone(*m_outcome.runId, doneUnit(w.args.section, *o.runId));
        } catch (const std::exception&) {
            // The chain's count of databases done says less; the database's own run
            // record, which the same command again reads, is whole.
        }
    }
    m_board.end(w.index, said, true);
    // Its connection goes with its work: fifty idle attachments help nobody.
    w.data.reset();
}

// As quorlan-batch --preview on this database alone: the plan carried out
// in the connection's one transaction, rolled back when it closes; nothing
// recorded, no password asked (a preview of a merge needs none).
void Chain::previewOne(Worker& w) {
    DatabaseOutcome& o = m_outcome.databases[w.index];
    m_board.begin(w.index, "previewing");
    DatabaseProgress progress(m_board, w.index);
    Outcome single;
    try {
        batch::run(
            w.args, *w.data, w.journal.get(), [this] { return password(); }, progress, single);
    } catch (const db::TerminationRequested&) {
        // Only before its first statement: one asked to end mid-run is the
        // preview's own "interrupted". Its rollback goes with the connection.
        endedBeforeAnyChange(w);
        return;
    } catch (const std::exception& e) {
        single.status = kCouldNotStart;
        single.failure = e.what();
    }
    w.data->SQLConnection1->close();
    w.data.reset();
    if (!single.plan.steps.empty()) o.plan = single.plan;
    o.statementsSent = single.batch.statementsSent;
    o.rows = rowsChanged(single);
    o.verdict = previewVerdict(single);
    o.previewed = single.status != kCouldNotStart;
    o.wouldFinish = single.status == kFinished;
    // The server's words where the verdict does not quote them already.
    if (!single.failure.empty() && o.verdict.find(single.failure) == std::string::npos)
        o.failure = single.failure;
    m_board.end(w.index, o.verdict, true);
}

bool Chain::allDone() const {
    for (const DatabaseOutcome& o : m_outcome.databases) {
        if (o.end != DatabaseEnd::Finished && o.end != DatabaseEnd::LeftTablesBehind &&
            o.end != DatabaseEnd::AlreadyDone)
            return false;
    }
    return true;
}

void Chain::recordEnd() {
    if (!m_journal || !m_outcome.runId) return;
    std::string notDone;
    std::size_t notDoneCount = 0;
    bool lost = false;
    for (std::size_t i = 0; i < m_outcome.databases.size(); ++i) {
        const DatabaseOutcome& o = m_outcome.databases[i];
        switch (o.end) {
            case DatabaseEnd::Finished:
            case DatabaseEnd::LeftTablesBehind:
            case DatabaseEnd::AlreadyDone:
                break;
            default:
                ++notDoneCount;
                lost = lost || o.end == DatabaseEnd::Unreachable;
                notDone += (notDone.empty() ? "" : "; ") + o.name + ": " + o.failure;
        }
    }
    if (notDoneCount == 0) {
        m_journal->finished(*m_outcome.runId, {});
        return;
    }
    const journal::State state = db::terminationRequested() ? journal::State::Terminated
                                 : lost                     ? journal::State::ConnectionLost
                                                            : journal::State::Failed;
    m_journal->stopped(*m_outcome.runId, state, {},
                       std::to_string(notDoneCount) + " of " +
                           std::to_string(m_outcome.databases.size()) +
                           " databases not finished: " + notDone);
}

void Chain::run() {
    // The engine's folders are settled by the environment, once, before any
    // thread reads the environment.
    db::embedded_engine::prepare();
    readRequests();

    std::vector<std::string> sections;
    std::vector<std::string> keys;
    for (const Worker& w : m_workers) {
        sections.push_back(w.args.section);
        keys.push_back(w.key);
    }
    const std::string key = chainKey(m_file, sections, keys);
    const journal::Database chainDatabase{"", "chain " + m_file, "", m_file};
    // Before the sections were taken in the file's order, a chain was known by the order
    // --sections named them in: one such stopped chain is this command still.
    std::vector<std::string> namedSections;
    std::vector<std::string> namedKeys;
    for (const std::string& asked : m_args.sections) {
        for (const Worker& w : m_workers) {
            if (!db::equalsIgnoreCase(w.args.section, asked) ||
                std::find(namedSections.begin(), namedSections.end(), w.args.section) !=
                    namedSections.end())
                continue;
            namedSections.push_back(w.args.section);
            namedKeys.push_back(w.key);
        }
    }
    m_journal = openJournal();
    if (m_journal) {
        std::optional<journal::Run> stopped = m_journal->unfinishedPlanOn(chainDatabase, key);
        if (!stopped && !namedSections.empty() && namedSections != sections)
            stopped = m_journal->unfinishedPlanOn(chainDatabase,
                                                  chainKey(m_file, namedSections, namedKeys));
        if (stopped) {
            m_outcome.runId = stopped->id;
            m_outcome.resumed = true;
            m_chainStartedAt = stopped->startedAt;
        }
    }

    inParallel(m_workers.size(), m_args.jobs, [&](std::size_t i) {
        if (m_outcome.databases[i].end != DatabaseEnd::Refused || !m_workers[i].key.empty())
            check(m_workers[i]);
    });
    refuseSharedDatabases();
    if (m_args.preview) {
        inParallel(m_workers.size(), m_args.jobs, [&](std::size_t i) {
            if (m_workers[i].ready) previewOne(m_workers[i]);
        });
        return;
    }

    bool anyReady = false;
    bool anyMerge = false;
    for (const Worker& w : m_workers) {
        anyReady = anyReady || w.ready;
        anyMerge = anyMerge || (w.ready && merges(m_outcome.databases[w.index].plan));
    }
    if (!anyReady) {
        // Every database of a stopped chain done by now (the last finished just before a
        // kill, or alone since): the chain is finished, not left stopped for ever.
        if (m_outcome.resumed && allDone()) recordEnd();
        return;
    }

    // Asked once, before the databases' lines fill the terminal, and before the chain is
    // recorded: a password that never comes, or a wrong one, refuses the whole command, which is
    // then no run. Each database's run checks it again, as one database alone does.
    if (anyMerge) {
        m_board.clear();
        if (!vendor_code::merge_password::matches(password()))
            throw vendor_code::PlanRefused("password Error!");
    }
    journal::Request summary;
    summary.merge = anyMerge;
    summary.accountAttribution = m_args.accountAttribution;
    summary.centerVendor = m_args.centerVendor;
    if (m_outcome.resumed) {
        m_journal->beginAttempt(*m_outcome.runId);
    } else {
        std::string text;
        for (const std::string& s : sections) text += s + "\n";
        const std::string request = m_args.mappingFile ? "mapping " + *m_args.mappingFile
                                    : m_args.codes.empty()
                                        ? std::string("each database's own mapping")
                                        : m_args.codes[0] + " -> " + m_args.codes[1];
        m_outcome.runId =
            m_journal->beginPlan(chainDatabase, summary, journal::RunKind::Chain,
                                 "databases " + *m_args.databasesFile + " (" +
                                     std::to_string(sections.size()) + " databases): " + request,
                                 key, text, sections.size());
    }
    inParallel(m_workers.size(), m_args.jobs, [&](std::size_t i) {
        if (m_workers[i].ready) runOne(m_workers[i]);
    });
    recordEnd();
}

}  // namespace

std::string chainKey(const std::string& file, const std::vector<std::string>& sections,
                     const std::vector<std::string>& planKeys) {
    std::string text = "quorlan-batch chain 1\n" + std::to_string(file.size()) + ":" + file + "\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        text += std::to_string(sections[i].size()) + ":" + sections[i] + " " +
                (i < planKeys.size() ? planKeys[i] : std::string()) + "\n";
    }
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    return sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
}

void runChain(const Arguments& args, const std::vector<ChainDatabase>& databases,
              const std::function<std::string()>& askPassword, ChainBoard& board,
              ChainOutcome& outcome) {
    Chain chain(args, databases, askPassword, board, outcome);
    chain.run();
    outcome.status = chainStatus(outcome);
}

int chainStatus(const ChainOutcome& outcome) {
    std::size_t done = 0;
    std::size_t left = 0;
    std::size_t ran = 0;
    for (const DatabaseOutcome& o : outcome.databases) {
        switch (o.end) {
            case DatabaseEnd::Finished:
                ++done;
                ++ran;
                break;
            case DatabaseEnd::AlreadyDone:
                // The tables it left behind are still behind: the whole run says so.
                ++done;
                ++ran;
                if (!o.passedOver.empty()) ++left;
                break;
            case DatabaseEnd::LeftTablesBehind:
                ++done;
                ++left;
                ++ran;
                break;
            case DatabaseEnd::Stopped:
                ++ran;
                break;
            default:
                break;
        }
    }
    const std::size_t all = outcome.databases.size();
    if (outcome.preview) {
        // As quorlan-batch --preview says of one database: 0 every one would
        // finish, 1 some would stop, leave tables behind or not run at all,
        // 2 none could be previewed.
        // A store done already counts as its run ended: one that left tables behind makes the
        // same command again end with 1, and so does its preview.
        std::size_t finishing = done - left;
        std::size_t previewed = done;
        for (const DatabaseOutcome& o : outcome.databases) {
            if (o.end != DatabaseEnd::Checked) continue;
            if (o.wouldFinish) ++finishing;
            if (o.previewed) ++previewed;
        }
        if (all > 0 && finishing == all) return kFinished;
        return previewed == 0 ? kCouldNotStart : kLeftTablesBehind;
    }
    if (all > 0 && done == all) return left > 0 ? kLeftTablesBehind : kFinished;
    return ran == 0 ? kCouldNotStart : kStopped;
}

}  // namespace batch
