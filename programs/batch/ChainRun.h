#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programs/batch/BatchCommand.h"
#include "programs/batch/ChainDefinition.h"
#include "vendor_code/BatchPlan.h"

namespace batch {

class ChainBoard;

// How one database of a chain ended.
enum class DatabaseEnd {
    Checked,           // --preview: checked and previewed (verdict)
    Finished,          // every statement ran
    LeftTablesBehind,  // finished; merges passed tables over
    Stopped,           // stopped part way (or before a step whose mode changed): resumable
    Unreachable,       // no connection: nothing was done; the same command again tries it
    Refused,           // the check refused it (codes, merge not allowed, a bad mapping file)
    AlreadyDone,       // an earlier attempt of the same chain finished it
};

struct DatabaseOutcome {
    std::string name;      // the section
    std::string database;  // the definition's Database, as written
    DatabaseEnd end = DatabaseEnd::Unreachable;
    // The plan as checked (or, once it ran, as run), with each step's mode there.
    vendor_code::Plan plan;
    bool resumed = false;  // it goes on with a stopped plan run of the same command
    std::optional<std::int64_t> runId;
    // Stopped: the table of its last statement done; it stopped there or after it.
    std::string table;
    std::string failure;  // why it stopped, was refused or could not be reached
    std::size_t statementsSent = 0;
    // Rows changed, where the server counted them (with --preview: the rows
    // the real run would change).
    std::optional<std::int64_t> rows;
    // --preview: how the real run would end there, in quorlan-preview's
    // words, and whether that is the end of every statement.
    std::string verdict;
    bool previewed = false;
    bool wouldFinish = false;
    // AlreadyDone: the tables its earlier run's merges passed over.
    std::vector<std::string> passedOver;
};

struct ChainOutcome {
    bool preview = false;
    std::optional<std::int64_t> runId;  // the chain run in the journal
    bool resumed = false;
    std::vector<DatabaseOutcome> databases;
    std::string failure;  // the whole command could not start
    int status = kCouldNotStart;
};

// What identifies "the same chain again": the definition file, the
// databases chosen and each one's own plan key, in order.
std::string chainKey(const std::string& file, const std::vector<std::string>& sections,
                     const std::vector<std::string>& planKeys);

// The whole chain: every database of `databases` (sections of
// args.databasesFile) checked, then run with the single-database command
// (with args.preview, previewed as it previews one database, each in one
// transaction rolled back), args.jobs at a time, each on a connection and
// journal connection of its own. `askPassword` is asked at most once.
// Throws only what stops the whole command before any database is touched
// (journal::Unusable, a bad request); `outcome` holds every database's end.
void runChain(const Arguments& args, const std::vector<ChainDatabase>& databases,
              const std::function<std::string()>& askPassword, ChainBoard& board,
              ChainOutcome& outcome);

// The exit status of the whole run from its databases' ends.
int chainStatus(const ChainOutcome& outcome);

}  // namespace batch
