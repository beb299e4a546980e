/*
 * Turns a ChainOutcome into what is shown at the chain's end, as plain text or as one JSON
 * document. Both reports read the outcome and change nothing in it, so it must be complete first,
 * with the status from chainStatus set, since the closing line and exit_status are taken from it.
 * The text goes from a table with one row per database to the steps of each plan and then a
 * closing sentence. The JSON gives the same databases in the same order, with endKey's fixed words
 * where the text uses outcomeText's phrases.
 */
#include "programs/batch/ChainReport.h"

#include <algorithm>
#include <sstream>

#include "programs/preview/Report.h"
#include "programs/support/JsonWriter.h"

namespace batch {

namespace {

// The outcome column, with the server's words where it stopped.
std::string outcomeText(const DatabaseOutcome& o) {
    switch (o.end) {
        case DatabaseEnd::Checked:
            if (o.verdict.empty())
                return o.resumed ? "would go on with its stopped run" : "would run";
            // The failure is added in brackets when the preview would not finish; previewOne fills
            // it in only where the verdict does not quote it already, so the words do not appear
            // twice.
            return (o.resumed ? "going on with its stopped run: " : "") + o.verdict +
                   (o.wouldFinish || o.failure.empty() ? "" : " (" + o.failure + ")");
        case DatabaseEnd::Finished:
            return "finished";
        case DatabaseEnd::LeftTablesBehind:
            return "finished, left tables behind";
        case DatabaseEnd::Stopped:
            // The table is the last one progress was reported for, hence "at or after". It stays
            // empty when a step's mode changed since the check, and the text is then "stopped: "
            // and the reason.
            return (o.table.empty() ? std::string("stopped")
                                    : "stopped at or after table " + o.table) +
                   ": " + o.failure;
        case DatabaseEnd::Unreachable:
            return "unreachable: " + o.failure;
        case DatabaseEnd::Refused:
            return "refused: " + o.failure;
        // With passedOver holding A and B this reads "skipped as already done, left tables behind:
        // A, B".
        case DatabaseEnd::AlreadyDone: {
            std::string text = "skipped as already done";
            for (std::size_t i = 0; i < o.passedOver.size(); ++i)
                text += (i == 0 ? ", left tables behind: " : ", ") + o.passedOver[i];
            return text;
        }
    }
    return "";
}

// A multi-line text on one line of the table.
std::string oneLine(std::string text) {
    // A failure can be an exception's text of several lines, which would break the table's rows.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

const char* endKey(DatabaseEnd end) {
    switch (end) {
        case DatabaseEnd::Checked:
            return "checked";
        case DatabaseEnd::Finished:
            return "finished";
        case DatabaseEnd::LeftTablesBehind:
            return "left-tables-behind";
        case DatabaseEnd::Stopped:
            return "stopped";
        case DatabaseEnd::Unreachable:
            return "unreachable";
        case DatabaseEnd::Refused:
            return "refused";
        case DatabaseEnd::AlreadyDone:
            return "already-done";
    }
    return "";
}

std::string chainTextReport(const ChainOutcome& o) {
    std::ostringstream out;
    // A failure of the chain as a whole replaces the entire text report; the JSON still writes its
    // databases beside it.
    if (!o.failure.empty()) {
        out << "Could not start: " << o.failure << "\n";
        return out.str();
    }
    if (o.preview)
        out << "Preview: every database checked and its plan run in a transaction rolled back; "
               "nothing changed.\n";
    // A new chain has a runId too once it is recorded, so resumed decides whether this line
    // appears.
    if (o.resumed && o.runId) {
        out << "Chain run " << *o.runId
            << (o.preview ? " stopped earlier: this is what the same command again would do.\n"
                          : " goes on where it stopped.\n");
    }
    // Starts at the length of the heading "DATABASE", so short names do not push the columns out
    // of line. A longest name of 11 gives a column of 13.
    std::size_t width = 8;
    for (const DatabaseOutcome& d : o.databases)
        width = std::max(width, preview::displayWidth(d.name));
    out << preview::padded("DATABASE", width + 2) << preview::padded("ROWS", 10) << "OUTCOME\n";
    for (const DatabaseOutcome& d : o.databases) {
        // A dash means the count is not known, which differs from a known 0.
        out << preview::padded(d.name, width + 2)
            << preview::padded(d.rows ? std::to_string(*d.rows) : "-", 10)
            << oneLine(outcomeText(d)) << "\n";
    }
    // The modes each database's steps take there: a code may be a rename in
    // one store and a merge in another.
    for (const DatabaseOutcome& d : o.databases) {
        // No steps are there for a database that ended before its plan was made or read, such as
        // one already done.
        if (d.plan.steps.empty()) continue;
        out << "\n" << d.name << ", " << d.plan.steps.size() << " steps:";
        // A real run with 25 steps, 4 of them merges, prints "21 rename, 4 merge"; one with
        // exactly 20 still lists them. A preview lists every step, however many.
        if (d.plan.steps.size() > 20 && !o.preview) {
            const std::size_t merging = mergeSteps(d.plan);
            out << " " << d.plan.steps.size() - merging << " rename, " << merging << " merge\n";
            continue;
        }
        out << "\n";
        for (std::size_t i = 0; i < d.plan.steps.size(); ++i)
            writeStepLine(out, i + 1, d.plan.steps[i], false);
    }
    out << "\n";
    switch (o.status) {
        case kFinished:
            out << (o.preview ? "Every database would finish.\n" : "Every database finished.\n");
            break;
        case kLeftTablesBehind:
            out << (o.preview ? "Some databases would not finish, or would not run.\n"
                              : "Every database finished, some with tables left behind.\n");
            break;
        // chainStatus gives this to real runs only, also when one database finished and another
        // was refused or unreachable.
        case kStopped:
            out << "Some databases did not finish: run the same command again to finish them";
            if (o.runId) out << " (run " << *o.runId << " in quorlan-history)";
            out << ".\n";
            break;
        default:
            out << "No database could run.\n";
    }
    return out.str();
}

std::string chainJsonReport(const ChainOutcome& o) {
    tool_support::JsonWriter json;
    json.beginObject();
    json.key("run");
    json.value(o.runId);
    json.key("preview");
    json.value(o.preview);
    json.key("resumed");
    json.value(o.resumed);
    json.key("databases");
    json.beginArray();
    for (const DatabaseOutcome& d : o.databases) {
        json.beginObject();
        json.key("name");
        json.value(d.name);
        json.key("database");
        json.value(d.database);
        json.key("outcome");
        json.value(endKey(d.end));
        // This is the database's own run, while the outer "run" is the chain's. For one already
        // done it is the earlier run that finished it, which may not have begun under this chain.
        json.key("run");
        json.value(d.runId);
        json.key("resumed");
        json.value(d.resumed);
        json.key("table");
        json.value(d.table);
        json.key("failure");
        json.value(d.failure);
        json.key("rows_changed");
        json.value(d.rows);
        json.key("verdict");
        json.value(d.verdict);
        json.key("statements_sent");
        json.value(static_cast<std::int64_t>(d.statementsSent));
        json.key("steps");
        writeSteps(json, d.plan);
        json.endObject();
    }
    json.endArray();
    json.key("failure");
    json.value(o.failure);
    json.key("exit_status");
    json.value(static_cast<std::int64_t>(o.status));
    json.endObject();
    return json.text() + "\n";
}

}  // namespace batch
