#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/Format.h"
#include "tools/bench/LinkRun.h"
#include "tools/bench/Median.h"

namespace bench {

namespace {

// The figures a target is read at: 20 ms one way, the slowest link of the default run.
constexpr int kTargetDelayMs = 20;
constexpr double kRatioTarget = 0.45;
constexpr double kRepliesTarget = 3.05;

const char* heldOrMissed(bool held) { return held ? "held" : "**missed**"; }

}  // namespace

std::string linkSection(const BenchOptions& options, const LinkResult& link) {
    std::string md = "\n## Over a slow link\n\n";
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
    const LinkDelayResult* target = nullptr;
    for (const LinkDelayResult& d : link.delays) {
        md += format("| %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", d.delayMs, median(d.tool),
                     median(d.isql), median(d.ratio), median(d.toolReplies), median(d.isqlReplies));
        if (d.delayMs == kTargetDelayMs) target = &d;
    }
    md += "\n";
    if (target == nullptr) {
        md += format("Targets (at %d ms) not judged: that delay was not run.\n", kTargetDelayMs);
        return md;
    }
    const double ratio = median(target->ratio), replies = median(target->toolReplies);
    md += format("| Target at %d ms one way | Figure | |\n|---|---:|---|\n", kTargetDelayMs);
    md += format("| Tool ≤ %.2f × isql | %.3f | %s |\n", kRatioTarget, ratio,
                 heldOrMissed(ratio <= kRatioTarget));
    md += format(
        "| ≤ %.2f replies per UPDATE-bearing statement on average (counted over every statement, "
        "the catalogue SELECTs and the attachment included) | %.2f | %s |\n",
        kRepliesTarget, replies, heldOrMissed(replies <= kRepliesTarget));
    (void)options;
    return md;
}

std::string whereTimeGoes() {
    return "\n## Where time goes\n\n"
           "Over a link the time of a statement is its round trips times twice the delay; the "
           "engine's own work is what the embedded table measures. Per statement, as the tool "
           "runs them (`CommitRetain=False`, a transaction of its own for each):\n\n"
           "| Statement | Round trips | What they are for |\n|---|---:|---|\n"
           "| UPDATE | 3 | start the transaction (the server hands back the handle the "
           "statement needs, so nothing rides with it); execute immediately: the text and the "
           "bound values in one exchange, prepared and run by the server at once; commit, so "
           "the change is permanent before the next statement |\n"
           "| Catalogue SELECT (the tables holding a column) | 4 | start; prepare (the "
           "statement handle's allocation rides along; the answer describes the columns the "
           "rows are read into); execute, with the first batch of rows riding along; commit. A "
           "result longer than one batch costs a fetch per further batch; freeing the "
           "statement rides with the next exchange |\n"
           "| The vendor lookup (a SELECT by code) | 4 | the same as a catalogue SELECT |\n"
           "| Attachment, detachment | a few, once a run | |\n\n"
           "A failing UPDATE costs one more round trip, a prepare of its own that tells a "
           "statement the server could not prepare from one it could not run, so the operator "
           "reads the same words as ever. `CommitRetain=True` keeps one transaction: an UPDATE "
           "is then the execution and the retaining commit, 2.\n\n"
           "What is left would go only by giving up a fresh transaction per statement, which "
           "is not done: each change must be permanent on its own when the statement returns, "
           "so a failure later undoes nothing before it. With one transaction for the whole "
           "run an UPDATE would cost 1 round trip (its execution) and the run one commit at "
           "the end; a SELECT could then drop its start and commit too.\n";
}

}  // namespace bench
