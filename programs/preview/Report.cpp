/*
 * Turns a finished Outcome into either the text a person reads or the JSON document a script
 * reads. The text is glued together from sections that end their own lines, and a section with
 * nothing to tell adds nothing; the JSON walks the same Outcome through one JsonWriter and writes
 * null at the top level for an absent value. Both choose their words from the Outcome's fields
 * alone and leave it unchanged. The verdict follows exitStatus, so that the sentence and the
 * status given to the shell tell the same story. The trigger lines, closing words and padding sit
 * outside the unnamed namespace because other reports use them too.
 */
#include "programs/preview/Report.h"

#include <map>

#include "programs/support/JsonWriter.h"
#include "vendor_code/ErrorBoxText.h"

namespace preview {

namespace {

// Both reports take the mode's word from here, so the text and the JSON agree; a mode other than
// Merge reads as "normal".
const char* modeName(vendor_code::TVendorCodeMode mode) {
    return mode == vendor_code::TVendorCodeMode::Merge ? "merge" : "normal";
}

// A statement adds to at most one of failed, passedOver and locked; one that adds to none of them
// succeeded.
struct PassTotal {
    std::int64_t rows = 0;
    int statements = 0;
    int failed = 0;
    int passedOver = 0;
    int locked = 0;
};

// What the connection definition makes the real run do where another
// transaction holds the rows and the definition says not to wait.
constexpr const char* kFailsAtOnce =
    " at once on rows another transaction holds (WaitOnLocks=False)";

// rowsHeld covers both kinds of lock trouble, so !locked narrows it to the statements that fail at
// once instead of waiting.
bool failsAtOnceSomewhere(const Outcome& outcome) {
    for (const StatementRecord& s : outcome.statements) {
        if (s.rowsHeld && !s.locked) return true;
    }
    return false;
}

// Goes over the statements twice: first for the widest table name, then for the lines, because the
// heading and all the lines must share one width.
std::string statementLines(const Outcome& outcome) {
    // Five is the width of the heading "TABLE", which must fit where the names are shorter. With a
    // longest name of 12 columns the column becomes 12 + 2 = 14.
    std::size_t tableWidth = 5;
    for (const StatementRecord& s : outcome.statements)
        tableWidth = std::max(tableWidth, displayWidth(s.table));
    std::string text = padded("PASS", 20) + padded("TABLE", tableWidth + 2) + padded("COLUMN", 19) +
                       padded("ROWS", 8) + "GAUGE\n";
    for (const StatementRecord& s : outcome.statements) {
        // A dash stands for "no count", which keeps a failed statement apart from one that changed
        // 0 rows.
        std::string line = padded(passName(s.pass), 20) + padded(s.table, tableWidth + 2) +
                           padded(s.column, 19) +
                           padded(s.rows ? std::to_string(*s.rows) : "-", 8) +
                           std::to_string(s.gaugeValue) + "/" + std::to_string(s.gaugeMax);
        // The order matters: a locked statement has an error too and would otherwise read as
        // "fails". The first two branches take the error without asking for it, so a record marked
        // locked or passedOver must carry one.
        if (s.locked) {
            line += "  " + *s.error;
        } else if (s.passedOver) {
            line += "  passed over" + std::string(s.rowsHeld ? kFailsAtOnce : "") + ": " + *s.error;
        } else if (s.error) {
            line += "  fails" + std::string(s.rowsHeld ? kFailsAtOnce : "") + ": " + *s.error;
        }
        // A server's text may run over several lines; the table keeps one a statement.
        for (char& c : line) {
            if (c == '\n') c = ' ';
        }
        text += line + "\n";
    }
    return text;
}

// The map sorts by the value of Pass, so the totals come in that order whatever the order of the
// statements, and a pass that sent nothing has no line. Three statements with 5 rows, a failure
// and 7 rows give "12 rows in 3 statements, 1 failed".
std::string totals(const Outcome& outcome) {
    std::map<vendor_code::Pass, PassTotal> byPass;
    for (const StatementRecord& s : outcome.statements) {
        PassTotal& t = byPass[s.pass];
        ++t.statements;
        // A failed statement has no count: it adds 0 rows but still counts as a statement.
        t.rows += s.rows.value_or(0);
        if (s.locked) {
            ++t.locked;
        } else if (s.passedOver) {
            ++t.passedOver;
        } else if (s.error) {
            ++t.failed;
        }
    }
    std::string text;
    for (const auto& [pass, t] : byPass) {
        text += "Total " + std::string(passName(pass)) + ": " + std::to_string(t.rows) +
                " rows in " + std::to_string(t.statements) + " statements";
        if (t.passedOver) text += ", " + std::to_string(t.passedOver) + " passed over";
        if (t.failed) text += ", " + std::to_string(t.failed) + " failed";
        if (t.locked) text += ", " + std::to_string(t.locked) + " locked";
        text += "\n";
    }
    return text;
}

// The journal's run as the window's question names it.
std::string runLine(const journal::Run& run) {
    return "Unfinished run " + std::to_string(run.id) +
           " on this database: " + run.request.oldCode + " → " + run.request.newCode + " (" +
           journal::modeText(run.request) + "), started " + run.startedAt + ", stopped at " +
           journal::whereStoppedText(run) + ".";
}

// The window's texts run over lines; the report gives the run one.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

// Says nothing without an unfinished run. With one, the ending depends on whether the report is
// --finish's and on whether the window would refuse.
std::string unfinishedLines(const Outcome& outcome) {
    if (!outcome.unfinishedRun) return {};
    // Under --finish the refusal comes later, in the verdict by way of whyNotFinished; adding it
    // here would print it twice.
    if (outcome.finishing) return runLine(*outcome.unfinishedRun) + "\n";
    std::string text = runLine(*outcome.unfinishedRun);
    if (outcome.finishRefused.empty()) {
        text +=
            " The window offers to finish it at its next start; quorlan-preview --finish "
            "shows what that would do.";
    } else {
        text += " The window will not finish it; at its next start it says: " +
                oneLine(outcome.finishRefused);
    }
    return text + "\n";
}

// A reason not to finish goes before the exit status, because it explains the result better than
// the general sentences do. Only when there is none does the status choose the words.
std::string verdict(const Outcome& outcome) {
    if (const std::string why = whyNotFinished(outcome); !why.empty()) return why + "\n";
    switch (exitStatus(outcome)) {
        case 0:
            return std::string(kWouldFinish) + "\n";
        case 1:
            // Status 1 stands for two endings, and a recorded stop tells the failure from the
            // merge that finishes but leaves tables.
            return std::string(outcome.stop ? kWouldStop : kWouldLeaveTablesBehind) + "\n";
        default:
            // The remaining statuses share this branch, so the reasons are tried one after the
            // other; what is left at the end is taken to be locked rows.
            if (outcome.couldNotPreview) return kCouldNotPreview + *outcome.couldNotPreview + "\n";
            if (outcome.stoppedBeforePasses) return "The real run would stop before any change.\n";
            if (outcome.refusedForTriggerEffects)
                return std::string(kRefusedForTriggerEffects) + "\n";
            return std::string(kRowsLockedVerdict) + "\n";
    }
}

// Writes the object only, so the caller must have written its key and made sure that a run exists.
void unfinishedRunObject(tool_support::JsonWriter& json, const journal::Run& run,
                         const std::string& finishRefused) {
    json.beginObject();
    json.key("id");
    json.value(run.id);
    json.key("old_code");
    json.value(run.request.oldCode);
    json.key("new_code");
    json.value(run.request.newCode);
    json.key("mode");
    json.value(run.request.merge ? "merge" : "normal");
    json.key("account_attribution");
    json.value(run.request.accountAttribution);
    json.key("center_vendor");
    json.value(run.request.centerVendor);
    json.key("started_at");
    json.value(run.startedAt);
    json.key("stopped_at");
    json.value(journal::whereStoppedText(run));
    json.key("finish_refused");
    // An empty refusal means that the window would finish the run. It becomes null, so a script
    // need not compare texts.
    if (finishRefused.empty()) {
        json.null();
    } else {
        json.value(finishRefused);
    }
    json.endObject();
}

}  // namespace

// Walks UTF-8 by the lead byte, which gives the character's length; the bytes after it are skipped
// unread. "Aé中" has 1 + 2 + 3 = 6 bytes and comes to 1 + 1 + 2 = 4 columns.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Characters of three bytes and more are the wide ones of the shops'
        // names (Han, full-width forms): two columns on a terminal.
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// Counts terminal columns, not bytes, and adds at least one space so that neighbouring columns
// never touch. At width 8 a text of 4 columns gets 4 spaces; one of 8 or more gets a single space
// and pushes the rest of its line to the right.
std::string padded(const std::string& text, std::size_t width) {
    const std::size_t has = displayWidth(text);
    return text + std::string(has < width ? width - has : 1, ' ');
}

std::string triggerLines(const std::vector<FlaggedTrigger>& flagged, bool ofStatements) {
    std::string text =
        ofStatements ? "\nTriggers these statements would fire may leave behind what the "
                       "rollback cannot undo:\n"
                     : "\nDatabase triggers may leave behind what the rollback cannot undo:\n";
    for (const FlaggedTrigger& t : flagged) {
        text += "  " + t.name + " (" + t.event + ")\n";
        for (const std::string& effect : t.effects) text += "    " + effect + "\n";
    }
    return text;
}

// "Nothing was changed" only where it is so: the triggers' effects that
// outlast the rollback are named instead.
std::string closingWords(const std::vector<FlaggedTrigger>& flagged, bool sent, bool anyStatement) {
    // Collects entries of the form "NAME (effect; effect)", joined by commas, for the two
    // sentences at the end.
    std::string remaining;
    for (const FlaggedTrigger& t : flagged) {
        // With no statement sent, a trigger on a table had nothing to fire it, so just those that
        // run with the connection are named.
        if (!sent && !t.firesAnyway) continue;
        std::string effects;
        for (const std::string& effect : t.effects)
            effects += (effects.empty() ? "" : "; ") + effect;
        remaining += (remaining.empty() ? "" : ", ") + t.name + " (" + effects + ")";
    }
    // Empty also when triggers were flagged but none of them could have run.
    if (remaining.empty()) {
        return anyStatement ? "Nothing was changed: every statement was rolled back.\n"
                            : "Nothing was changed: no statement was sent.\n";
    }
    if (sent) {
        return "Every statement was rolled back, but what these triggers did may remain: " +
               remaining + ".\n";
    }
    return "No statement was sent, but database triggers run as the preview connects and ends; "
           "what they did may remain: " +
           remaining + ".\n";
}

// Writes the array as a value, so the caller must have written the key before it. No flagged
// triggers give an empty array, not null.
void triggerEffectsJson(tool_support::JsonWriter& json,
                        const std::vector<FlaggedTrigger>& flagged) {
    json.beginArray();
    for (const FlaggedTrigger& t : flagged) {
        json.beginObject();
        json.key("trigger");
        json.value(t.name);
        json.key("event");
        json.value(t.event);
        json.key("effects");
        json.beginArray();
        for (const std::string& effect : t.effects) json.value(effect);
        json.endArray();
        json.key("fires_without_statements");
        json.value(t.firesAnyway);
        json.endObject();
    }
    json.endArray();
}

std::string whyNotFinished(const Outcome& outcome) {
    if (!outcome.finishing) return {};
    // The run is asked about before couldNotPreview: once a run has been found, its refusal is
    // known even if the preview failed later on.
    if (outcome.unfinishedRun) {
        return outcome.finishRefused.empty()
                   ? std::string()
                   : "The window would not finish it:\n" + outcome.finishRefused;
    }
    // A failure before the journal answered is not "nothing to finish".
    if (outcome.couldNotPreview) return {};
    return "Nothing to finish: the run journal holds no unfinished run on this database.";
}

// The order of the sections is the reading order: what was found, what the statements did, how the
// real run would end, and last what may remain in the database.
std::string textReport(const Outcome& outcome) {
    std::string text = unfinishedLines(outcome);
    if (outcome.vendorName) {
        // A fixed-width name column pads the name; the box hides that, a line would not.
        std::string name = *outcome.vendorName;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        text += "Old code: " + outcome.oldCode + " (" + name + ")\n";
    }
    // No mode means that the run stops before the passes, so the table of statements further down
    // is left out as well.
    if (outcome.mode) {
        text += "Mode: " + std::string(modeName(*outcome.mode));
        if (*outcome.mode == vendor_code::TVendorCodeMode::Merge)
            text += " (the real run will ask for the merge password)";
        text += "\n";
    }
    for (const std::string& notice : outcome.notices) text += "The window says: " + notice + "\n";
    if (!outcome.triggerEffects.empty())
        text += triggerLines(outcome.triggerEffects, outcome.mode.has_value());
    // After a refusal for trigger effects no statement was sent, and the table and totals would be
    // empty.
    if (outcome.mode && !outcome.refusedForTriggerEffects) {
        text += "\n" + statementLines(outcome) + "\n" + totals(outcome);
        if (!outcome.mergeReport.empty())
            text += "\nThe merge would leave tables behind; the window says:\n" +
                    outcome.mergeReport + "\n";
        if (outcome.stop)
            text += "\nThe real run would stop with the error box:\n" +
                    vendor_code::errorBoxText(*outcome.stop) + "\n";
    }
    if (failsAtOnceSomewhere(outcome))
        text +=
            "\nAnother transaction held rows the real run must change; WaitOnLocks=False in the "
            "connection definition makes it fail there at once instead of waiting.\n";
    text += "\n" + verdict(outcome);
    // A mode without a refusal means that the statements were sent. A refused preview therefore
    // names only the triggers that fire without statements.
    text += closingWords(outcome.triggerEffects, outcome.mode && !outcome.refusedForTriggerEffects,
                         !outcome.statements.empty());
    return text;
}

// The top-level keys are written in every case, with null for what is absent, while a statement
// leaves out the keys that do not apply to it. A script may thus rely on the former and must test
// for the latter.
std::string jsonReport(const Outcome& outcome) {
    tool_support::JsonWriter json;
    json.beginObject();
    json.key("mode");
    if (outcome.mode) {
        json.value(modeName(*outcome.mode));
    } else {
        json.null();
    }
    json.key("old_code");
    json.value(outcome.oldCode);
    json.key("vendor_name");
    // Written as the Outcome holds it, padding included, unlike in the text report.
    if (outcome.vendorName) {
        json.value(*outcome.vendorName);
    } else {
        json.null();
    }
    // Why the preview could not see the run through, in the document itself,
    // so that a script reading it never takes an empty list for "no change".
    json.key("error");
    if (outcome.couldNotPreview) {
        json.value(*outcome.couldNotPreview);
    } else {
        json.null();
    }
    // The failure that would end the run in the error box: a statement's, or one that no
    // statement met (a table the dialect cannot name refuses the run before the first).
    json.key("stop");
    if (outcome.stop) {
        json.value(*outcome.stop);
    } else {
        json.null();
    }
    json.key("finishing");
    json.value(outcome.finishing);
    json.key("unfinished_run");
    if (outcome.unfinishedRun) {
        // The refusal goes inside the run's object, as it means nothing without a run.
        unfinishedRunObject(json, *outcome.unfinishedRun, outcome.finishRefused);
    } else {
        json.null();
    }
    json.key("statements");
    json.beginArray();
    for (const StatementRecord& s : outcome.statements) {
        json.beginObject();
        json.key("pass");
        json.value(passName(s.pass));
        json.key("table");
        json.value(s.table);
        json.key("column");
        json.value(s.column);
        // rows and error are left out when absent, so their presence alone tells success from
        // failure.
        if (s.rows) {
            json.key("rows");
            json.value(*s.rows);
        }
        if (s.error) {
            json.key("error");
            json.value(*s.error);
        }
        json.key("passed_over");
        json.value(s.passedOver);
        if (s.rowsHeld) {
            // Another transaction held the rows: what the real run does there.
            json.key("locked");
            json.value(s.locked ? "waits" : "fails");
        }
        json.endObject();
    }
    json.endArray();
    json.key("refused_for_trigger_effects");
    json.value(outcome.refusedForTriggerEffects);
    json.key("trigger_effects");
    triggerEffectsJson(json, outcome.triggerEffects);
    json.endObject();
    return json.text() + "\n";
}

}  // namespace preview
