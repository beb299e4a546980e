#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/DataAccess.h"
#include "db/VendorColumns.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/BatchStatement.h"
#include "vendor_code/Passes.h"

namespace vendor_code {

// One UPDATE the window's procedure would send for a step of the plan.
struct CapturedUpdate {
    std::size_t step = 0;
    db::Update update;
    // The merge's rename pass: a failure passes the table over for that step.
    bool guarded = false;
};

// Every UPDATE the plan's requests would send, in the order the window would
// send them, found by running the window's own passes against the catalogue
// with nothing sent: the catalogue is read once, each step's mode is the
// plan's.
std::vector<CapturedUpdate> captureUpdates(db::DataAccess& data, const Plan& plan);

// What decides how a table's statements may be sent.
struct TableFacts {
    bool view = false;
    // A view's tables (as db::Update::table names them), with the views
    // between and what those are drawn from: writing the view writes their
    // rows, so the view and they change together, one by one, in the plan's
    // own order.
    std::vector<std::string> drawnFrom;
    // Its vendor columns by name, as the catalogue describes them: how many
    // codes one statement may carry depends on their width.
    std::map<std::string, db::VendorColumn> columns;
    // An active trigger fires on its UPDATE: its statements go one request at
    // a time, so that the trigger sees what it would see one by one.
    bool updateTrigger = false;
    // With one, the relations (as db::Update::table names them) its triggers
    // read or write, through the procedures they call, the triggers of the
    // relations they reach and the tables of the views they reach, in turn.
    // The window's next statements there move or read what those triggers
    // wrote, so those relations change with it, one by one, in the plan's own
    // order.
    std::vector<std::string> triggersReach;
    // The unique keys that hold a vendor column: a merge's statement there
    // may collide with what the table's other columns hold at its turn.
    std::vector<db::UniqueKey> uniqueKeys;
};
// By table, as db::Update::table names it.
using CatalogueFacts = std::map<std::string, TableFacts>;

// A column whose own value decides its move (PROVIDER_ID, CENTER_PROVIDERID):
// each value it holds that the plan moves, and where the plan leaves it.
struct ColumnMove {
    std::string column;
    // Original value -> final value, in the order first met; a value whose
    // final value is its own is not listed.
    std::vector<std::pair<std::string, std::string>> moves;
    // A merge's rename moves it: its statement may fail as the window's
    // would, and the table then goes one by one from where it began.
    bool mayFail = false;
    // The original values (by codeKey) that go to their final value in the
    // first phase, with no temporary code: no move of the column leaves that
    // final value, so sending the first phase twice changes nothing (the
    // account column is set by final value after both phases either way).
    // Their rows are written once instead of twice.
    std::set<std::string> straight;
};

// PROVIDER_IDAC, set from the row's PROVIDER_ID: by the final PROVIDER_ID,
// the value it ends with.
struct DependentSet {
    std::string column;
    std::string key;
    std::vector<std::pair<std::string, std::string>> byFinalKey;
};

// How one table's share of the plan is sent.
struct TableWork {
    std::string table;       // db::Update::table
    std::string identifier;  // as its statements name it
    bool batched = true;
    std::string whyOneByOne;        // for the report, when not batched
    std::vector<ColumnMove> moves;  // the column that may fail first
    std::vector<DependentSet> dependents;
    // Its statements one by one, in plan order (indexes into the captured list).
    std::vector<std::size_t> oneByOne;

    // From now on it goes one by one, for the report's `why`.
    void goOneByOne(std::string why) {
        batched = false;
        whyOneByOne = std::move(why);
        moves.clear();
        dependents.clear();
    }
};

// The captured statements folded table by table. Every table is batched
// unless it is a view or a table a view is drawn from (the view's rows are
// the table's, so only the plan's own order is right for both), it has an
// UPDATE trigger or such a trigger reaches it (TableFacts::triggersReach),
// its statements tie one column's move to another's in a way one mapping per
// column cannot say, or a merge's failure could leave it where it cannot be
// put back exactly (more than one column a merge moves, or too many codes to
// move that column in one statement).
std::vector<TableWork> foldByTable(
    const std::vector<CapturedUpdate>& captured, const CatalogueFacts& facts,
    const std::function<std::size_t(const std::string& table, const std::string& column)>&
        valuesPerStatement);

// The values the batched tables' first phase moves to a temporary code of
// their own (by vendor_code::codeKey), each once: a value that goes straight
// to its final value in every table needs none.
std::vector<std::string> valuesNeedingTemporaryCodes(const std::vector<TableWork>& work);

// Where each piece of the run is recorded as done, durably, before the next
// is sent: a run stopped anywhere goes on from the first piece not done,
// and no statement is ever sent again once one that depends on it has been.
class BatchRecord {
public:
    virtual ~BatchRecord() = default;
    virtual void unitDone(const std::string& unit) = 0;
    virtual std::set<std::string> unitsDone() const = 0;
};

// How far the run is, for whoever shows it.
struct BatchProgress {
    std::size_t statementsDone = 0;
    std::size_t statementsTotal = 0;
    std::size_t tablesDone = 0;
    std::size_t tablesTotal = 0;
    std::string table;  // the one being worked on, for the operator
};

// The rows of one table whose column the run changed, as the server counts
// them.
struct ChangedRows {
    std::string table;  // for the operator (UTF-8, padding removed)
    std::string column;
    // None where the server gave no count for one of the statements.
    std::optional<std::int64_t> rows;
};

struct BatchOutcome {
    // The merges' tables passed over (tables that ran one by one).
    std::vector<SkippedTable> passedOver;
    // Tables that went one by one, and why (before or during the run).
    std::vector<std::pair<std::string, std::string>> oneByOne;
    std::size_t statementsSent = 0;
    // What this execute() changed, by table and column in the tables'
    // order (BatchRun::countRows). A row counts once for each column moved, however the table was
    // sent: batched, by the first phase alone (the second moves the same
    // rows on; the second where an earlier attempt sent the first); one by
    // one, not where a step moves it onto a cycle's
    // temporary code, which a later step moves it on from. The account
    // column counts the rows each statement set it on.
    std::vector<ChangedRows> changed;
};

// The batched run of a plan on one database. Everything is prepared before
// the first change; a failure to prepare refuses the run with the server's
// words (DbError) and nothing changed.
class BatchRun {
public:
    // Captures the plan's statements and folds them (reads the catalogue).
    // `facts` must describe every table the passes list; `limits` are the
    // server's for one statement.
    BatchRun(db::DataAccess& data, const Plan& plan, CatalogueFacts facts, BatchLimits limits = {});
    ~BatchRun();

    // The temporary code for each value the first phase moves (by codeKey),
    // as picked for a new run or read back from the record of a stopped one.
    void setTemporaryCodes(std::map<std::string, std::string> byValueKey);
    const std::map<std::string, std::string>& temporaryCodes() const { return m_temporary; }
    const std::vector<TableWork>& work() const { return m_work; }
    // Statements sent by execute() so far, also when it stopped.
    std::size_t statementsSent() const { return m_sent; }
    std::size_t statementsTotal() const;
    // The pieces a whole run records as done (BatchRecord), for the record's
    // count of its progress.
    std::size_t unitsTotal() const;

    // Builds and prepares every statement. Throws the DbError of the first
    // that fails to prepare.
    void prepare();

    // Before prepare(): every statement is still prepared before the first
    // change, and a failure still refuses the run, but none is kept prepared;
    // each is sent with its values at its turn. The same exchanges over a
    // link, the server reading each text twice: for a process that runs many
    // databases at once, where each one's few hundred prepared statements
    // would be held by all of them together.
    void dropStatementsOnceChecked() { m_holdStatements = false; }

    // From now on the server is asked for the rows each statement changes,
    // for BatchOutcome::changed (a preview reports them); without it that
    // stays empty, as over a link each count costs an exchange of its own.
    void countRows() { m_countRows = true; }

    // Sends what `record` does not hold as done. Throws what stopped it (the
    // run is then resumable with the same record); `progress` hears of every
    // statement.
    BatchOutcome execute(BatchRecord& record,
                         const std::function<void(const BatchProgress&)>& progress = nullptr);
    // The same, into `outcome`, which when it throws holds what was sent up to
    // the stop: every statement is committed as it ends, so a preview of a run
    // that would stop names what that run leaves changed.
    void execute(BatchRecord& record, BatchOutcome& outcome,
                 const std::function<void(const BatchProgress&)>& progress = nullptr);

private:
    struct Table;

    db::DataAccess& m_data;
    const Plan& m_plan;
    CatalogueFacts m_facts;
    std::size_t m_sent = 0;
    BatchLimits m_limits;
    std::vector<CapturedUpdate> m_captured;
    std::vector<TableWork> m_work;
    std::map<std::string, std::string> m_temporary;
    std::vector<std::unique_ptr<Table>> m_tables;
    std::map<std::string, std::unique_ptr<db::PreparedCommand>> m_prepared;
    bool m_countRows = false;
    bool m_holdStatements = true;

    // The key columns (by table and column) whose codes the server orders as
    // codeBefore() does, checked once for each type and collation.
    std::set<std::pair<std::string, std::string>> m_searchable;

    void check(const std::string& text, std::set<std::string_view>& checked);
    std::optional<std::int64_t> sendStatement(const std::string& text, const db::Params& params,
                                              bool counted);
    BatchTarget target(const TableWork& work, const std::string& set, const std::string& key,
                       const BatchLimits& limits) const;
    BatchLimits limitsFor(bool mayFail) const;
    void findSearchableKeys();
    void refuseCodesTheCollationJoins();
    void oneByOneWhereCodesDoNotFit();
    void oneByOneWhereTrailingBlanksCount();
    // Every code the run may look for (old, new, temporary), each once as
    // codeKey() tells them apart, in codeBefore() order.
    std::vector<std::string> runCodes() const;
    std::size_t valuesPerStatement(const std::string& table, const std::string& column) const;
};

// The plan and the temporary codes of a batched run as the run record keeps
// them, and back: a stopped run goes on with exactly the codes it began with.
std::string planText(const Plan& plan, const std::map<std::string, std::string>& temporary);
void readPlanText(const std::string& text, Plan& plan,
                  std::map<std::string, std::string>& temporary);

}  // namespace vendor_code
