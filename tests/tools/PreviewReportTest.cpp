/*
 * Checks, without a database, what a preview of a vendor code change tells its user: the exit
 * status, the JSON and text reports, the JSON writer beneath them and the progress bar. The report
 * tests fill preview::Outcome values by hand through statement() and outcomeOf(), often by copying
 * one outcome and changing a field or two, then hand them to the report functions. JSON output
 * goes through Qt's parser rather than string comparison, except where the exact text or the order
 * of members is the point. The gauge test has the bar drawn into a temporary file and reads it
 * back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "programs/preview/PreviewAccess.h"
#include "programs/preview/ProgressGauge.h"
#include "programs/preview/Report.h"
#include "programs/support/JsonWriter.h"

namespace {

// A parse error is recorded with the offending text but doesn't stop the test: the caller then
// gets a null document, whose array() and object() are empty. That is why callers assert the size
// of an array before they index into it.
QJsonDocument parsed(const std::string& text) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document;
}

// Each string comes back from a real JSON reader as it went in.
TEST(PreviewReportJsonWriter, WritesStringsAReaderReadsBackWhole) {
    // The fourth text is put together from pieces because a literal handed over as a C string
    // would end at its NUL. The space after \x1f and after \x7f ends the hex escape, which would
    // otherwise swallow any hex digits that follow, such as the "de" of "delete".
    const std::vector<std::string> texts = {
        "plain",
        "quote \" and backslash \\",
        "line\nbreak\r\ttab",
        std::string("control \x01\x1f and nul ") + '\0' + " inside",
        "台灣廠商 UTF-8 as it is",
        "/slash and \x7f delete",
        "",
    };
    tool_support::JsonWriter json;
    json.beginArray();
    for (const std::string& text : texts) json.value(text);
    json.endArray();
    const QJsonArray array = parsed(json.text()).array();
    // An assertion, not an expectation: the loop below indexes the array by the positions in
    // texts, so a short array must end the test here.
    ASSERT_EQ(array.size(), static_cast<qsizetype>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(array[static_cast<qsizetype>(i)].toString().toStdString(), texts[i]);
    EXPECT_THAT(json.text(), testing::HasSubstr("台灣廠商"));  // not escaped: UTF-8 output
}

// Whatever bytes it is handed, the document stays one a strict reader takes:
// a byte that is not part of well-formed UTF-8 comes out as U+FFFD.
TEST(PreviewReportJsonWriter, WritesIllFormedBytesAsReplacementCharacters) {
    // The three bytes of U+FFFD in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // In the first case A5 can't start a character and is replaced, 78 is a plain x, C6 is a lead
    // byte without its continuation, and 57 stays as W. The cut-off case expects one replacement
    // for each bad byte, so E5 8F gives two, where some decoders give one for the whole fragment.
    // In the last case the quote after C3 must survive and be escaped: taken as part of the
    // character, it would end the JSON string early.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"key ('\xA5\x78\xC6\x57')", "key ('" + r + "x" + r + "W')"},  // Big5 台灣
        {"stray \xFF and \x80", "stray " + r + " and " + r},
        {"cut off \xE5\x8F", "cut off " + r + r},
        {"quote after a lead byte \xC3\"", "quote after a lead byte " + r + "\""},
    };
    tool_support::JsonWriter json;
    json.beginArray();
    for (const auto& c : cases) json.value(c.first);
    json.endArray();
    const QJsonArray array = parsed(json.text()).array();
    ASSERT_EQ(array.size(), static_cast<qsizetype>(cases.size())) << json.text();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(array[static_cast<qsizetype>(i)].toString().toStdString(), cases[i].second);
}

// Compares the raw text because QJsonObject sorts its keys, so reading the document back wouldn't
// show the order of writing. The nesting covers the places where a comma is easily lost or
// doubled: after a nested array, between two objects, and around an empty one.
TEST(PreviewReportJsonWriter, SeparatesMembersAndNestedValues) {
    tool_support::JsonWriter json;
    json.beginObject();
    json.key("a");
    json.beginArray();
    json.beginObject();
    json.key("n");
    json.value(std::int64_t{-3});
    json.key("t");
    json.value(true);
    json.endObject();
    json.beginObject();
    json.endObject();
    json.endArray();
    json.key("b");
    json.null();
    json.key("c");
    json.value(false);
    json.endObject();
    EXPECT_EQ(json.text(), R"({"a":[{"n":-3,"t":true},{}],"b":null,"c":false})");
}

// Callers give either rows, for a statement that ran, or nullopt with an error. Nothing here
// enforces that. The pass, the gauge position and rowsHeld keep their defaults, and tests that
// need them set them afterwards.
preview::StatementRecord statement(const char* table, std::optional<std::int64_t> rows,
                                   std::optional<std::string> error = {}, bool passedOver = false,
                                   bool locked = false) {
    preview::StatementRecord s;
    s.table = table;
    s.column = "PROVIDER_ID";
    s.rows = rows;
    s.error = std::move(error);
    s.passedOver = passedOver;
    s.locked = locked;
    return s;
}

// The mode is nullopt for outcomes that end before one is settled, such as a refused request or a
// finish with nothing to finish.
preview::Outcome outcomeOf(std::optional<vendor_code::TVendorCodeMode> mode,
                           std::vector<preview::StatementRecord> statements) {
    preview::Outcome outcome;
    outcome.mode = mode;
    outcome.statements = std::move(statements);
    return outcome;
}

// The expected statuses fall into three groups: 0 where the real run would get through, 1 where it
// would stop or leave tables behind, and 2 where the preview can't say how it would end, or was
// refused.
TEST(PreviewReport, ExitStatusSaysHowTheRealRunWouldEnd) {
    using vendor_code::TVendorCodeMode;
    struct Case {
        const char* name;
        preview::Outcome outcome;
        int status;
    };
    // The outcomes below are copied from one another, so their order matters: a field added to an
    // earlier one is inherited by those made from it later.
    const preview::Outcome finishes = outcomeOf(TVendorCodeMode::Normal, {statement("G", 2)});
    preview::Outcome stops = finishes;
    stops.statements.push_back(statement("H", std::nullopt, "too long"));
    stops.stop = "too long";
    preview::Outcome leavesBehind = finishes;
    leavesBehind.statements.push_back(statement("H", std::nullopt, "dup", true));
    leavesBehind.skipped.push_back({"H", "PROVIDER_ID", "K", "", false});
    // Built on the outcome that leaves a table behind, which alone gives 1, so this case shows
    // that locked rows take precedence and give 2.
    preview::Outcome locked = leavesBehind;
    locked.statements.push_back(statement("J", std::nullopt, preview::kRowsLocked, false, true));
    preview::Outcome refused = outcomeOf(std::nullopt, {});
    refused.notices = {"新代號不可為空白..!"};
    refused.stoppedBeforePasses = true;
    // Still holds a statement that succeeded: one good statement must not turn a lost connection
    // into a 0.
    preview::Outcome lost = finishes;
    lost.couldNotPreview = "Unable to execute the statement";
    preview::Outcome triggersRefused = outcomeOf(TVendorCodeMode::Normal, {});
    triggersRefused.triggerEffects = {{"T", "after update on G", {"EXECUTE STATEMENT"}, false}};
    triggersRefused.refusedForTriggerEffects = true;
    // Carries the same flagged triggers as the refused outcome but not the refusal flag, and
    // expects 0: the list of effects alone doesn't change the status.
    preview::Outcome triggersAllowed = finishes;
    triggersAllowed.triggerEffects = triggersRefused.triggerEffects;
    journal::Run halfDone;
    halfDone.id = 7;
    halfDone.state = journal::State::Terminated;
    // Beside a preview of the operator's request, the run only adds a line.
    preview::Outcome besideAnUnfinishedRun = finishes;
    // finishing stays false here, so the refusal to finish the old run must leave the status at 0.
    // The same two fields on an outcome with finishing set, as in finishRefused below, give 2.
    besideAnUnfinishedRun.unfinishedRun = halfDone;
    besideAnUnfinishedRun.finishRefused = "refused";
    // Asked to finish a run, with no unfinishedRun to be found.
    preview::Outcome nothingToFinish = outcomeOf(std::nullopt, {});
    nothingToFinish.finishing = true;
    preview::Outcome finishRefused = nothingToFinish;
    finishRefused.unfinishedRun = halfDone;
    finishRefused.finishRefused = "refused";
    preview::Outcome finishFinishes = finishes;
    finishFinishes.finishing = true;
    finishFinishes.unfinishedRun = halfDone;
    preview::Outcome finishStops = stops;
    finishStops.finishing = true;
    finishStops.unfinishedRun = halfDone;
    const Case cases[] = {
        {"finishes", finishes, 0},
        {"stops", stops, 1},
        {"leaves behind", leavesBehind, 1},
        {"rows locked", locked, 2},
        {"refused", refused, 2},
        {"connection lost", lost, 2},
        {"refused for trigger effects", triggersRefused, 2},
        {"trigger effects allowed", triggersAllowed, 0},
        {"beside an unfinished run", besideAnUnfinishedRun, 0},
        {"nothing to finish", nothingToFinish, 2},
        {"finish refused", finishRefused, 2},
        {"finish finishes", finishFinishes, 0},
        {"finish stops", finishStops, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(preview::exitStatus(c.outcome), c.status) << c.name;
}

TEST(PreviewReport, JsonLeavesOutRowsOnFailureAndErrorOnSuccess) {
    preview::Outcome outcome =
        outcomeOf(vendor_code::TVendorCodeMode::Merge,
                  {statement("GOODS", 3), statement("PRICE", std::nullopt, "dup", true),
                   statement("台灣", 0)});
    // The first statement keeps the default pass. These two differ from each other so that the
    // JSON's pass names can be told apart.
    outcome.statements[1].pass = vendor_code::Pass::Rename;
    outcome.statements[2].pass = vendor_code::Pass::CenterVendor;
    const QJsonObject document = parsed(preview::jsonReport(outcome)).object();
    // QJsonObject returns its keys in sorted order, so the expected lists are alphabetical
    // whatever order the report writes them in. Comparing whole lists also catches a member that
    // was added or left out.
    EXPECT_EQ(document.keys(), (QStringList{"error", "finishing", "mode", "old_code",
                                            "refused_for_trigger_effects", "statements", "stop",
                                            "trigger_effects", "unfinished_run", "vendor_name"}));
    EXPECT_TRUE(document["error"].isNull());
    EXPECT_TRUE(document["stop"].isNull());
    EXPECT_EQ(document["mode"].toString(), "merge");
    const QJsonArray statements = document["statements"].toArray();
    ASSERT_EQ(statements.size(), 3);
    const QJsonObject good = statements[0].toObject();
    EXPECT_EQ(good.keys(), (QStringList{"column", "pass", "passed_over", "rows", "table"}));
    EXPECT_EQ(good["rows"].toInt(), 3);
    // The default of true makes a missing or non-boolean member fail the check, where a plain
    // toBool() would read it as false and pass.
    EXPECT_FALSE(good["passed_over"].toBool(true));
    const QJsonObject failed = statements[1].toObject();
    EXPECT_EQ(failed.keys(), (QStringList{"column", "error", "pass", "passed_over", "table"}));
    EXPECT_EQ(failed["error"].toString(), "dup");
    EXPECT_TRUE(failed["passed_over"].toBool());
    EXPECT_EQ(statements[2].toObject()["table"].toString(), QString::fromUtf8("台灣"));
    EXPECT_EQ(statements[2].toObject()["pass"].toString(), "center-vendor");
}

TEST(PreviewReport, TextNamesThePasswordTheLeftTablesAndTheErrorBox) {
    preview::Outcome outcome =
        outcomeOf(vendor_code::TVendorCodeMode::Merge,
                  {statement("GOODS", 3), statement("PRICE", std::nullopt, "dup", true)});
    outcome.notices = {"新廠商代號已存在於目前資料中..!"};
    // Shown in the text as 1/4, the position the window's gauge would have at this statement.
    outcome.statements[0].gaugeValue = 1;
    outcome.statements[0].gaugeMax = 4;
    outcome.mergeReport = "資料合併時下列資料表未能更新：";
    outcome.stop = "Unable to execute the statement";
    // The failure that ends the run appears twice, as the last statement's error and as
    // outcome.stop.
    outcome.statements.push_back(statement("UPAY", std::nullopt, *outcome.stop));
    const std::string text = preview::textReport(outcome);
    EXPECT_THAT(text, testing::HasSubstr("the real run will ask for the merge password"));
    EXPECT_THAT(text, testing::HasSubstr("新廠商代號已存在於目前資料中..!"));
    // The pattern allows any number of spaces between the columns, so a change of column width
    // doesn't break the test.
    EXPECT_THAT(text, testing::ContainsRegex("GOODS +PROVIDER_ID +3 +1/4\n"));
    EXPECT_THAT(text, testing::HasSubstr("passed over: dup"));
    EXPECT_THAT(text, testing::HasSubstr("資料合併時下列資料表未能更新："));
    // GOODS gives the 3 rows, PRICE is the one passed over and UPAY the one that failed. All three
    // count as statements, and all fall under rename because their pass was left at its default.
    EXPECT_THAT(
        text, testing::HasSubstr("Total rename: 3 rows in 3 statements, 1 passed over, 1 failed"));
    // The error box's own words: with the full stop it adds.
    EXPECT_THAT(text, testing::HasSubstr("error box:\nUnable to execute the statement.\n"));
    EXPECT_THAT(text, testing::HasSubstr("would stop at a failure"));
}

// Rows another transaction held: the real run waits for them
// (WaitOnLocks=True: the preview could not tell what follows) or fails there
// at once (False), in the error box or past the merge guard.
TEST(PreviewReport, SaysWhatTheRealRunDoesOnRowsHeldByAnother) {
    using vendor_code::TVendorCodeMode;
    // Spread over three lines on purpose: the statement's line in the report is expected to join
    // them with spaces, as in "the statement SQL Server Error: deadlock".
    const std::string conflict =
        "Unable to execute the statement\nSQL Server Error: deadlock\nupdate conflicts with "
        "concurrent update";
    struct Case {
        const char* name;
        preview::StatementRecord held;
        bool stops;
        const char* locked;  // the JSON's word
        const char* line;    // in the statement's line of the text
        const char* verdict;
    };
    // rowsHeld is set in all three records, while locked is set in this one alone. That pair
    // separates a run that would wait, where the preview has no answer, from one that fails at
    // once with the driver's own message.
    preview::StatementRecord waits =
        statement("J", std::nullopt, preview::kRowsLocked, false, true);
    waits.rowsHeld = true;
    preview::StatementRecord fails = statement("J", std::nullopt, conflict);
    fails.rowsHeld = true;
    preview::StatementRecord passedOver = statement("J", std::nullopt, conflict, true);
    passedOver.rowsHeld = true;
    const Case cases[] = {
        {"waits", waits, false, "waits", "  could not preview: rows locked by another transaction",
         "the real run would wait for them (WaitOnLocks=True)"},
        {"fails at once", fails, true, "fails",
         "  fails at once on rows another transaction holds (WaitOnLocks=False): Unable to "
         "execute the statement SQL Server Error: deadlock",
         "The real run would stop at a failure."},
        {"passed over at once", passedOver, false, "fails",
         "  passed over at once on rows another transaction holds (WaitOnLocks=False): Unable",
         "The real run would finish and leave tables behind."},
    };
    for (const Case& c : cases) {
        preview::Outcome outcome = outcomeOf(TVendorCodeMode::Merge, {statement("G", 2), c.held});
        // The outcome has to agree with its statement: a failure that ends the run also needs
        // stop, and one passed over needs an entry in skipped, as the verdict speaks of the run as
        // a whole.
        if (c.stops) outcome.stop = conflict;
        if (c.held.passedOver) outcome.skipped.push_back({"J", "PROVIDER_ID", "", "deadlock"});
        const QJsonArray statements = parsed(preview::jsonReport(outcome))["statements"].toArray();
        // G ran normally, so the key must be absent from its object, not merely empty or false.
        EXPECT_FALSE(statements[0].toObject().contains("locked")) << c.name;
        EXPECT_EQ(statements[1].toObject()["locked"].toString().toStdString(), c.locked) << c.name;
        const std::string text = preview::textReport(outcome);
        EXPECT_THAT(text, testing::HasSubstr(c.line)) << c.name;
        EXPECT_THAT(text, testing::HasSubstr(c.verdict)) << c.name;
        // Expected exactly where held.locked is false: the explanation of the setting belongs to
        // the two cases that failed at once, and must not appear in the one that waits.
        EXPECT_EQ(text.find("WaitOnLocks=False in the connection definition makes it fail there "
                            "at once") != std::string::npos,
                  !c.held.locked)
            << c.name;
    }
}

// The last words claim that nothing was changed only where no trigger that
// ran can have left anything behind.
TEST(PreviewReport, SaysNothingWasChangedOnlyWhereSo) {
    using vendor_code::TVendorCodeMode;
    // The last field tells whether the trigger fires without any statement being sent. It is false
    // for one on a table and true for one that fires on connecting.
    const preview::FlaggedTrigger onTable{
        "T", "after update on G", {"uses sequence S", "EXECUTE STATEMENT"}, false};
    const preview::FlaggedTrigger onConnect{"D", "on connect", {"IN AUTONOMOUS TRANSACTION"}, true};
    struct Case {
        const char* name;
        preview::Outcome outcome;
        std::string closing;
    };
    preview::Outcome ran = outcomeOf(TVendorCodeMode::Normal, {statement("G", 2)});
    preview::Outcome ranWithEffects = ran;
    ranWithEffects.triggerEffects = {onTable, onConnect};
    preview::Outcome refused = outcomeOf(TVendorCodeMode::Normal, {});
    refused.refusedForTriggerEffects = true;
    refused.triggerEffects = {onTable};
    // Both triggers are listed, but the closing words are to name D alone: no statement was sent,
    // so T on table G can't have fired.
    preview::Outcome refusedWithConnect = refused;
    refusedWithConnect.triggerEffects.push_back(onConnect);
    preview::Outcome stoppedEarly = outcomeOf(std::nullopt, {});
    stoppedEarly.stoppedBeforePasses = true;
    stoppedEarly.triggerEffects = {onConnect};
    // Has no trigger effects at all, so even a preview that failed may say that nothing was
    // changed.
    preview::Outcome noConnection = outcomeOf(std::nullopt, {});
    noConnection.couldNotPreview = "Missing DriverName property.";
    const std::string nothing = "Nothing was changed: every statement was rolled back.\n";
    const std::string connectRemains =
        "No statement was sent, but database triggers run as the preview connects and ends; "
        "what they did may remain: D (IN AUTONOMOUS TRANSACTION).\n";
    const Case cases[] = {
        {"ran, no trigger", ran, nothing},
        {"ran with effects", ranWithEffects,
         "Every statement was rolled back, but what these triggers did may remain: T (uses "
         "sequence S; EXECUTE STATEMENT), D (IN AUTONOMOUS TRANSACTION).\n"},
        {"refused: the table's trigger never ran", refused,
         "Nothing was changed: no statement was sent.\n"},
        {"refused, a connect trigger ran", refusedWithConnect, connectRemains},
        {"stopped before the passes, a connect trigger ran", stoppedEarly, connectRemains},
        {"could not preview before any statement", noConnection,
         "Nothing was changed: no statement was sent.\n"},
    };
    for (const Case& c : cases) {
        const std::string text = preview::textReport(c.outcome);
        EXPECT_TRUE(text.ends_with(c.closing)) << c.name << "\n" << text;
        // ends_with looks at the last words only. This also catches the claim being made further
        // up in a report whose ending says that effects may remain.
        if (c.closing.find("Nothing was changed") == std::string::npos) {
            EXPECT_THAT(text, testing::Not(testing::HasSubstr("Nothing was changed"))) << c.name;
        }
    }
    // A refusal still has to list each effect on a line of its own, though the trigger never ran,
    // so that the user can see what the refusal rests on.
    const std::string refusedText = preview::textReport(refused);
    EXPECT_THAT(refusedText, testing::HasSubstr("  T (after update on G)\n    uses sequence S\n"
                                                "    EXECUTE STATEMENT\n"));
    EXPECT_THAT(refusedText, testing::HasSubstr(preview::kRefusedForTriggerEffects));
    const QJsonObject document = parsed(preview::jsonReport(refusedWithConnect)).object();
    EXPECT_TRUE(document["refused_for_trigger_effects"].toBool());
    const QJsonArray flagged = document["trigger_effects"].toArray();
    ASSERT_EQ(flagged.size(), 2);
    EXPECT_EQ(flagged[0].toObject()["trigger"].toString(), "T");
    EXPECT_EQ(flagged[0].toObject()["event"].toString(), "after update on G");
    EXPECT_EQ(flagged[0].toObject()["effects"].toArray().size(), 2);
    EXPECT_FALSE(flagged[0].toObject()["fires_without_statements"].toBool(true));
    EXPECT_TRUE(flagged[1].toObject()["fires_without_statements"].toBool());
}

// Returns the whole file from its start, not just what was added since the last call. Reading up
// to the end leaves the position there, so the gauge's next output is appended. The character is
// held in an int so that a byte of 0xFF isn't mistaken for EOF.
std::string written(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

// A bar only where a pass goes over enough tables to take a while; the
// positions the report shows are the window's either way.
TEST(PreviewReportProgressGauge, DrawsABarForLargeDatabasesOnlyAndTakesItOffAgain) {
    // Takes the place of the terminal, and keeps the carriage returns and erased text that a
    // screen would hide.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // The inner block ends the gauge's life before the file it was given is closed.
        preview::ProgressGauge gauge(out);
        // One below the limit: nothing may be drawn, yet Value() must still follow, since the
        // report takes its positions from the gauge.
        gauge.SetMaxValue(preview::ProgressGauge::kLargeDatabase - 1);
        gauge.SetValue(7);
        EXPECT_EQ(gauge.Value(), 7);
        EXPECT_EQ(written(out), "");

        // The limit itself already counts as large. At half the maximum, 20 of the bar's 40 cells
        // are filled.
        gauge.SetMaxValue(preview::ProgressGauge::kLargeDatabase);
        gauge.SetValue(preview::ProgressGauge::kLargeDatabase / 2);
        const std::string bar = written(out);
        EXPECT_THAT(
            bar, testing::EndsWith(std::string(20, '#') + std::string(20, '.') + "] " +
                                   std::to_string(preview::ProgressGauge::kLargeDatabase / 2) +
                                   "/" + std::to_string(preview::ProgressGauge::kLargeDatabase)));
        gauge.clear();
        // What follows the last carriage return is the line now on the screen. Clearing it must
        // write a return, as many spaces as that line is long, and another return. Fewer spaces
        // would leave the end of the bar visible.
        const std::string line = bar.substr(bar.rfind('\r') + 1);
        EXPECT_THAT(written(out),
                    testing::EndsWith(bar + "\r" + std::string(line.size(), ' ') + "\r"));
    }
    std::fclose(out);
}

}  // namespace
