/*
 * Turns the figures of a batch run into a Markdown section and measures nothing itself. The cells
 * are walked twice: once for the table, where a cell gives an embedded row and, if requests were
 * sampled over the link, a second row, and once for the list of details beneath it. The ratios are
 * worked out here from medians, and a NaN among them passes through the division to the small text
 * helpers, which word it as missing. The baseline over the link is a product of the sampled median
 * and the plan's length, so its row is marked as computed.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/bench/BatchSection.h"
#include "tools/bench/Format.h"
#include "tools/bench/Median.h"

namespace bench {

namespace {

constexpr const char* kHeading = "## Many codes at once";
// The line every full report ends with; a section added to a report goes before it.

bool isTargetCell(const Cell& c) {
    // Both numbers must match: a database with the target's rows but another table count is shown
    // without being judged.
    return c.rows == kBatchTargetCell.rows && c.tables == kBatchTargetCell.tables;
}

// Fills the last two columns of a row, so the text holds the bar between them and the caller adds
// the closing one.
std::string verdict(bool judged, double ratio, double target) {
    if (!judged) return "no target |";
    // Asked before the comparison, because NaN compares false with everything and would otherwise
    // read as a missed target.
    if (std::isnan(ratio)) return format("≤ %.2f | not measured", target);
    // The unrounded ratio is compared and equality holds. With a target of 0.10, a ratio of 0.1004
    // is missed although two decimals would show it as 0.10.
    return format("≤ %.2f | %s", target, ratio <= target ? "held" : "**missed**");
}

// NaN stands for a time that was not taken; printing it as a number would put "nan" in the table.
std::string seconds(double s) {
    return std::isnan(s) ? std::string("not measured") : format("%.1f", s);
}

// Four decimals keep a small ratio readable: 0.0042 would be 0.00 at the two decimals of the
// targets. A NaN leaves the cell blank.
std::string ratioText(double r) { return std::isnan(r) ? std::string("") : format("%.4f", r); }

}  // namespace

// Needs at least one sampled request, which the table loop makes sure of before it calls. For a
// plan of 420 requests and a median of 2.5 s it gives 1050 s.
double computedLinkBaseline(const BatchCellResult& c) {
    return median(c.sampleSeconds) * static_cast<double>(c.requests);
}

std::string batchSection(const BenchOptions& options, const BatchResult& batch) {
    std::string md = std::string("\n") + kHeading + "\n\n";
    // The heading is kept even when nothing ran, so the report still shows the section and how to
    // fill it.
    if (!batch.measured)
        return md + "Not run this time (run it with `tools/bench.sh --sections batch`).\n";
    md += "Measured by `" + options.command + "` on " + batch.when +
          "; load average before: " + batch.loadBefore + ", after: " + batch.loadAfter + ".\n\n";
    // The first cell can speak for the whole table because runBatchCell derives the renumbering
    // from the vendor count of the options, not from the cell. Without cells the counts are zeros.
    const Renumbering r = batch.cells.empty() ? Renumbering{} : batch.cells.front().renumbering;
    md += format(
        "The mapping renumbers every vendor of the database, written as an operator writes the "
        "file (`old,new` lines under a header): %d vendors to fresh codes of their own and %d "
        "pairs swapping their codes (each a cycle the plan breaks through a temporary code), "
        "so %d single requests, all in normal mode, with both options (account attribution, "
        "center vendor).\n\n",
        r.renamed, r.swappedPairs, r.requests());
    md +=
        "- **Baseline**: the same plan run one request at a time through the stand-in "
        "(`vendor_code::runOneByOne`, each request recorded in the run journal as the window "
        "records an update), by `quorlan-bench-plan`; its time is the requests' procedure time "
        "only, not the process's start, the mapping or the plan, through the embedded engine, "
        "one run.\n";
    md += format(
        "- **Baseline at %d ms one way, computed**: %d single requests of the plan (its first) "
        "were run and timed one by one (procedure time) by the same program as a client of a "
        "private server on loopback behind `quorlan-delay-proxy` (as in \"Over a slow link\"); "
        "the figure is the median request's time multiplied by the plan's number of requests. "
        "Running them all would take hours.\n",
        batch.delayMs, batch.sample);
    md += format(
        "- **Batched**: `quorlan-batch --mapping FILE --account-attribution --center-vendor`, "
        "the whole process from its start to its end (settings, mapping, plan, preparing, "
        "every statement, the run journal), through the embedded engine and as a client of "
        "that server behind the proxy at %d ms; the median of %d run%s each.\n",
        batch.delayMs, batch.runs, batch.runs == 1 ? "" : "s");
    md +=
        "- **Checked**: a reference run presses the window's OK once per request of the plan "
        "(`VendorCodeMaintenance::updateClick` on the stand-in window), through the embedded "
        "engine. Every other run, baseline and batched, embedded and over the link, must leave "
        "every table's rows and vendor columns (`quorlan-bench-gen --digest`: row counts and a "
        "checksum over each row's key, PROVIDER_ID, PROVIDER_IDAC and CENTER_PROVIDERID) equal "
        "to the reference's, or the section stops as void. The reference itself must have "
        "moved the renamed vendor's rows, its center vendor code included, and swapped the "
        "first pair's in every table. The sampled requests over the link are checked against "
        "the reference's first requests alike.\n";
    md += format(
        "- Targets, judged on the %lld-row, %d-table database only: batched ≤ %.2f × the "
        "baseline through the embedded engine, ≤ %.2f × at %d ms. Every run starts on a fresh "
        "copy of the generated database.\n\n",
        kBatchTargetCell.rows, kBatchTargetCell.tables, kBatchEmbeddedTarget, kBatchLinkTarget,
        batch.delayMs);
    // The table still follows, as the baselines were measured; its batched columns then have no
    // runs behind them.
    if (!batch.batchedMissing.empty())
        md += "**The batched program was not run: " + batch.batchedMissing +
              ". No target is judged.**\n\n";

    // Ten columns, the last without a title: verdict supplies the target and the judgement as two
    // cells.
    md +=
        "| Rows | Tables | Through | Requests | Baseline (s) | How | Batched (s) | Batched ÷ "
        "baseline | Target | |\n|---:|---:|---|---:|---:|---|---:|---:|---|---|\n";
    bool anyLinkLeftOut = false;
    for (const BatchCellResult& c : batch.cells) {
        const bool judged = isTargetCell(c.cell);
        // The median is over whole-process times, while the baseline it is divided by is procedure
        // time only, so the ratio counts the batched program's own start against it.
        const double embedded = median(c.batchedEmbedded);
        md += format("| %lld | %d | embedded | %zu | %s | measured, one run | %s | %s | %s |\n",
                     c.cell.rows, c.cell.tables, c.requests, seconds(c.baselineEmbedded).c_str(),
                     seconds(embedded).c_str(), ratioText(embedded / c.baselineEmbedded).c_str(),
                     verdict(judged, embedded / c.baselineEmbedded, kBatchEmbeddedTarget).c_str());
        // Leaving here also protects the code below, where min_element and max_element are
        // dereferenced and need a sample that is not empty.
        if (!c.link || c.sampleSeconds.empty()) {
            anyLinkLeftOut = true;
            continue;
        }
        // The full plan's time is estimated, but the batched time beside it comes from complete
        // runs.
        const double computed = computedLinkBaseline(c);
        const double linked = median(c.batchedLink);
        md += format(
            "| %lld | %d | %d ms one way | %zu | %s | **computed**: %zu × %.2f s, the median of "
            "%zu single requests timed at %d ms (%.2f to %.2f s) | %s | %s | %s |\n",
            c.cell.rows, c.cell.tables, batch.delayMs, c.requests, seconds(computed).c_str(),
            c.requests, median(c.sampleSeconds), c.sampleSeconds.size(), batch.delayMs,
            *std::min_element(c.sampleSeconds.begin(), c.sampleSeconds.end()),
            *std::max_element(c.sampleSeconds.begin(), c.sampleSeconds.end()),
            seconds(linked).c_str(), ratioText(linked / computed).c_str(),
            verdict(judged, linked / computed, kBatchLinkTarget).c_str());
    }
    md += "\n";
    // A second pass, since a Markdown table ends at the first line that is not a row; the details
    // have to wait until the rows are all written.
    for (const BatchCellResult& c : batch.cells) {
        md += format("- %lld rows, %d tables: ", c.cell.rows, c.cell.tables) + c.generatorReport +
              format(
                  ". The reference's %zu presses of OK, which keep no run journal, took "
                  "%.1f s.",
                  c.requests, c.referenceSeconds);
        if (c.link) {
            md += format(
                " Over the link the proxy counted %.0f replies per sampled request (the sample "
                "process's attachment and plan reads included).",
                static_cast<double>(c.sampleReplies) / static_cast<double>(c.sampleSeconds.size()));
        }
        // The single runs behind the medians, so that their spread can be seen. The link's runs
        // are listed only behind embedded ones.
        if (!c.batchedEmbedded.empty()) {
            md += " Batched runs:";
            for (double s : c.batchedEmbedded) md += format(" %.2f", s);
            md += " s embedded";
            if (!c.batchedLink.empty()) {
                md += ";";
                for (double s : c.batchedLink) md += format(" %.2f", s);
                md += format(" s at %d ms", batch.delayMs);
            }
            md += ".";
        }
        md += "\n";
    }
    // Set by any cell whose link row was skipped, so the note appears once however many were.
    if (anyLinkLeftOut) {
        md +=
            "\nThe larger databases are measured through the embedded engine only, to keep the "
            "section's time in bounds (`--batch-link-cells` adds them).\n";
    }
    return md;
}

}  // namespace bench
