#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "journal/Journal.h"
#include "programs/preview/TriggerEffects.h"
#include "programs/support/JsonWriter.h"
#include "vendor_code/BatchRun.h"

namespace batch {

// Exit statuses, for the whole run.
inline constexpr int kFinished = 0;
inline constexpr int kLeftTablesBehind = 1;  // finished; merges passed tables over
inline constexpr int kCouldNotStart = 2;     // bad file or arguments, no connection, refused
inline constexpr int kStopped = 3;           // stopped; the same command again goes on

struct Arguments {
    bool merge = false;
    bool accountAttribution = false;
    bool centerVendor = false;
    bool preview = false;
    bool allowTriggerEffects = false;  // with --preview
    bool json = false;
    bool version = false;
    std::optional<std::string> mappingFile;
    std::vector<std::string> codes;  // OLD NEW
    // A chain's databases: the definition file of many, how many at a time,
    // and the sections to work on (all when empty).
    std::optional<std::string> databasesFile;
    int jobs = 16;
    std::vector<std::string> sections;
    // The chain run a database's plan run belongs to, in the journal, and
    // the database's section, which names it there.
    std::optional<std::int64_t> parentRun;
    std::string section;
    // Whether the plan's statements stay prepared from the check to their
    // turn (BatchRun::dropStatementsOnceChecked): a chain runs many databases
    // in one process and keeps none.
    bool holdStatements = true;
};

inline constexpr int kMostJobs = 256;

// Why nothing ran where the program was asked to end (SIGTERM, Ctrl-C)
// before its first statement: the request's own exception says nothing.
inline constexpr const char* kEndedBeforeAnyChange =
    "the program was asked to end before anything was sent";

// Throws tool_support::UsageError; an empty text is the usage asked for.
Arguments parse(int argc, char** argv);
void usage(std::ostream& out, const char* program);

// The pairs the arguments name: the mapping file's, or OLD NEW as one pair.
// Throws vendor_code::MappingRefused.
std::vector<vendor_code::MappingPair> pairsOf(const Arguments& args);

// What identifies "the same command again" on a database: the pairs in
// their order and the options that change the plan.
std::string planKey(const std::vector<vendor_code::MappingPair>& pairs, const Arguments& args);

// Where a run's progress goes: on a terminal a bar that is redrawn, else a
// line for each table done.
class ProgressLine {
public:
    // `out`: the terminal to draw on, or the stream for plain lines.
    ProgressLine(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}
    virtual ~ProgressLine() { ProgressLine::clear(); }
    virtual void show(const vendor_code::BatchProgress& progress);
    virtual void clear();

private:
    std::FILE* m_out;
    bool m_terminal;
    std::size_t m_width = 0;
    std::size_t m_tablesSaid = 0;
    double m_started = -1;
};

// What the run did, for the report and the exit status.
struct Outcome {
    int status = kCouldNotStart;
    std::string database;
    std::optional<std::int64_t> runId;
    bool resumed = false;
    bool preview = false;
    bool previewStopped = false;  // the preview met a failure the real run would stop at
    // Why the preview could not tell what the real run would do (a lost
    // connection, an interruption, rows the real run would wait for).
    std::optional<std::string> couldNotPreview;
    bool rowsLocked = false;  // that was rows another transaction held
    // The triggers the plan's statements would fire that may leave behind
    // what the preview's rollback cannot undo; with any, a preview sends
    // nothing unless allowed to.
    std::vector<preview::FlaggedTrigger> triggerEffects;
    bool refusedForTriggerEffects = false;
    bool sent = false;  // the preview sent the plan's statements
    vendor_code::Plan plan;
    std::map<std::string, std::string> temporary;
    vendor_code::BatchOutcome batch;
    std::size_t statementsTotal = 0;
    std::string failure;  // why it stopped or could not start
};

// The whole command on `data`: the plan made (or read back from the
// journal's record of the same command stopped earlier), every statement
// prepared, the plan recorded and carried out, the outcome recorded.
// `askPassword` is asked once when the plan merges. With `preview` nothing
// is recorded and `data` must hold everything in one transaction that the
// caller rolls back.
// `outcome` holds what is known so far when it throws (a refusal, a failure
// before the first change): the plan, once made.
void run(const Arguments& args, db::DataAccess& data, journal::Journal& journal,
         const std::function<std::string()>& askPassword, ProgressLine& progress, Outcome& outcome);
// The same; a preview may have no journal (it never makes one) and only
// reads one it has: after a stop, it shows what the same command again
// would do from where the run stopped.
void run(const Arguments& args, db::DataAccess& data, journal::Journal* journal,
         const std::function<std::string()>& askPassword, ProgressLine& progress, Outcome& outcome);

std::string textReport(const Outcome& outcome);
// How the real run would end, in quorlan-preview's words, for a preview's outcome.
std::string previewVerdict(const Outcome& outcome);
std::string jsonReport(const Outcome& outcome);
// A plan's steps as a JSON array, as both reports write them.
void writeSteps(tool_support::JsonWriter& json, const vendor_code::Plan& plan);
// A step's mode as the reports name it: "merge" or "rename".
const char* modeWord(vendor_code::TVendorCodeMode mode);
// How many of the plan's steps merge; whether any does.
std::size_t mergeSteps(const vendor_code::Plan& plan);
bool merges(const vendor_code::Plan& plan);
// One step as the text reports list it, numbered `number`, with its line break: its mapping
// file's line where `withLine` and it has one, and a temporary code said so.
void writeStepLine(std::ostream& out, std::size_t number, const vendor_code::PlanStep& step,
                   bool withLine);

}  // namespace batch
