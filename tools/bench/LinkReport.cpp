/*
 * Turns the figures of a link run into Markdown for the report. linkSection() prints a row of
 * medians for each measured delay, then judges the row at kTargetDelayMs against the two targets;
 * it runs nothing itself and takes its measurements from the LinkResult that BenchRun::runLink()
 * fills. whereTimeGoes() returns fixed prose on the round trips behind those figures, in which
 * only the driver's limit on a shared transaction's age is filled in. Both use format(), so their
 * patterns follow printf's rules.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/driver/FbAttachment.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/Format.h"
#include "tools/bench/LinkRun.h"
#include "tools/bench/Median.h"

namespace bench {

namespace {

// The figures a target is read at: 20 ms one way, the slowest link of the default run.
constexpr int kTargetDelayMs = 20;
// At most a fifth of isql's time: 4 s against 20 s gives 0.20 and still holds, as the comparison
// is <=.
constexpr double kRatioTarget = 0.20;
// For 1000 statements the whole run may draw 1100 replies: one each, and 100 for all the rest.
constexpr double kRepliesTarget = 1.10;

// Read from the driver, so that the printed limit follows the one set there. count() drops the
// unit and the text adds the "s" itself, so the driver's constant has to stay in seconds.
const long long kLongestSharedSeconds = db::FbAttachment::kLongestProcedureTransaction.count();

// A plain C string, because it goes to a %s in format(), which passes its arguments to snprintf; a
// std::string could not go there.
const char* heldOrMissed(bool held) { return held ? "held" : "**missed**"; }

}  // namespace

std::string linkSection(const BenchOptions& options, const LinkResult& link) {
    // withSection() finds an old section by this form, a blank line and then the heading, and ends
    // it at the next "\n## ". A second heading of that level inside the section would cut a later
    // replacement short.
    std::string md = "\n## Over a slow link\n\n";
    // The heading stays even without figures, so a later link run finds a section to replace.
    if (!link.measured)
        return md + "Not run this time (run it with `tools/bench.sh --link-only`).\n";
    md += format(
        "The tool's update procedure (normal mode, both options) and isql-fb replaying its "
        "%zu statements, each committed on its own, ",
        link.statements);
    md +=
        "as clients of a real Firebird server on loopback, reached as "
        "`127.0.0.1/<port>:<path>` through `quorlan-delay-proxy`, which holds every chunk for "
        "the delay in each direction (a round trip costs twice the delay). ";
    // The generator's report is appended, not made part of the pattern, so a percent sign in it
    // stays plain text.
    md += format("Database: %lld rows in %d tables (", link.rows, link.tables) +
          link.generatorReport + "). ";
    md += format("%d timed pairs per delay on fresh copies, ", link.pairs);
    md +=
        "alternating which program goes first, each run checked against an untimed first run "
        "of the tool; medians, the ratio being the median of the pairwise ratios. A reply is a "
        "turn of the conversation: the server starting to send after the client has sent, as "
        "the proxy counts it, attachment and detachment included; per statement means divided "
        "by the number of statements.\n\n";
    md +=
        "| Delay (ms) | Tool (s) | isql (s) | Ratio | Tool replies per statement | isql replies "
        "per statement |\n|---:|---:|---:|---:|---:|---:|\n";
    // Points into link.delays, which nothing here changes. Should the target delay be listed
    // twice, the later entry is the one judged.
    const LinkDelayResult* target = nullptr;
    for (const LinkDelayResult& d : link.delays) {
        // The ratio column is not the tool column divided by the isql column. Pairs of 1 and 10 s,
        // 2 and 4 s, 3 and 5 s have ratios 0.1, 0.5 and 0.6, so it shows 0.500, while the medians
        // 2 and 5 would give 0.4.
        md += format("| %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", d.delayMs, median(d.tool),
                     median(d.isql), median(d.ratio), median(d.toolReplies), median(d.isqlReplies));
        if (d.delayMs == kTargetDelayMs) target = &d;
    }
    md += "\n";
    if (target == nullptr) {
        md += format("Targets (at %d ms) not judged: that delay was not run.\n", kTargetDelayMs);
        return md;
    }
    // Without pairs these are NaN, and as no comparison with NaN holds, both targets then read as
    // missed.
    const double ratio = median(target->ratio), replies = median(target->toolReplies);
    md += format("| Target at %d ms one way | Figure | |\n|---|---:|---|\n", kTargetDelayMs);
    md += format("| Tool ≤ %.2f × isql | %.3f | %s |\n", kRatioTarget, ratio,
                 heldOrMissed(ratio <= kRatioTarget));
    // The unrounded figure is judged: 1.104 replies print as 1.10 and are still missed.
    md += format(
        "| ≤ %.2f replies per statement (counted over every statement, the catalogue SELECTs, "
        "the lookup, the attachment and every start and end of a transaction included) | %.2f "
        "| %s |\n",
        kRepliesTarget, replies, heldOrMissed(replies <= kRepliesTarget));
    (void)options;
    return md;
}

// The whole text is a printf pattern: a literal percent sign in it must be doubled, and the two
// %lld, in the transaction row, each take one of the two arguments at the end.
std::string whereTimeGoes() {
    return format(
        "\n## Where time goes\n\n"
        "Over a link the time of a statement is its round trips times twice the delay; the "
        "engine's own work is what the embedded table measures. Per statement, as the tool "
        "runs them under read committed (the shipped setting; `CommitRetain` either way): the "
        "statements of one press of OK, or of one lookup, share a transaction started with "
        "the autocommit option, in which the server commits each statement at its end, inside "
        "the statement's own exchange.\n\n"
        "| Statement | Round trips | What they are for |\n|---|---:|---|\n"
        "| UPDATE | 1 | execute immediately: the text and the bound values in one exchange, "
        "prepared, run and committed by the server at once, so the change is permanent before "
        "the next statement is sent |\n"
        "| Catalogue SELECT (the tables holding a column) | 2 | prepare (the statement "
        "handle's allocation rides along; the answer describes the columns the rows are read "
        "into); execute, with the first batch of rows riding along. A result longer than one "
        "batch costs a fetch per further batch; freeing the statement rides with the next "
        "exchange |\n"
        "| The vendor lookup (a SELECT by code) | 2 | the same as a catalogue SELECT |\n"
        "| The shared transaction | 2 per press or lookup, 2 more at each pass after the first, "
        "and 2 more every %lld s | its start (the server hands back the handle the statements "
        "need, so nothing rides with it) and its end, before any dialog waits for the "
        "operator. However often the server commits in it, it holds the oldest snapshot at its "
        "start, and no old record version the run makes can be cleaned up before it ends: so "
        "it is also ended and started anew before each pass that changes or reads again the "
        "rows the pass before changed, and once it is %lld s old |\n"
        "| Attachment, detachment | a few, once a run | |\n\n"
        "A failing UPDATE costs one more round trip, a prepare of its own that tells a "
        "statement the server could not prepare from one it could not run, so the operator "
        "reads the same words as ever, and two more: the shared transaction is rolled back, "
        "as the server's commit may be what refused it and its work must not ride in with the "
        "next statement's commit, and the next statement starts another. Under `RepeatableRead` a "
        "kept snapshot would hide other "
        "users' commits from the later statements, so each statement keeps a transaction of "
        "its own there: an UPDATE is its start, the execution and the commit, 3 (with "
        "`CommitRetain=True`, the execution and the retaining commit, 2), and a SELECT 4.\n\n"
        "Each statement is still sent alone, after the reply to the one before. Fewer than one "
        "round trip a statement would take several statements in one exchange (a block, or "
        "sending before the reply), and a statement would then run before the tool knew "
        "whether the one before it had failed: that is not done.\n",
        kLongestSharedSeconds, kLongestSharedSeconds);
}

}  // namespace bench
