// Builds a large point-of-sale database for the benchmark, through the embedded engine: many
// tables carrying PROVIDER_ID (some also PROVIDER_IDAC, some CENTER_PROVIDERID), the four fixed
// tables the center vendor pass names, and as many rows as asked for.
//
// The rows are made by the engine itself (INSERT ... SELECT over a numbers table), so that two
// million rows take seconds, not the hours a row-per-statement load would. Indexes and keys come
// after the load, which is how a bulk load is done on this engine.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"
#include "programs/support/CommandLine.h"
#include "tools/bench/gen/BenchDatabase.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quorlan-bench-gen --database /abs/path/POS.FDB [options]\n"
    "  --tables N      tables carrying PROVIDER_ID, the four fixed ones included (default 200)\n"
    "  --rows N        rows in all of them but PROVIDER (default 2000000)\n"
    "  --vendors N     vendors in PROVIDER (default 400)\n"
    "  --share F       share of the rows held by the vendor to be renamed, V00001 (default 0.01)\n"
    "  --no-index      leave PROVIDER_ID without an index (it has one by default)\n"
    "  --force         replace an existing database file\n"
    "   or: quorlan-bench-gen --digest /abs/path/POS.FDB --old CODE --new CODE\n"
    "  prints, for each table with a vendor column: rows, a checksum of every row's key and\n"
    "  vendor columns, and how many rows hold the old and the new code\n";

struct Options {
    fs::path database;
    fs::path digest;
    std::string oldCode = bench::kRenamedVendor;
    std::string newCode = bench::kNewVendor;
    bench::Shape shape;
    bool force = false;
};

long long number(std::string_view arg, const std::string& text) {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    if (used != text.size() || value < 0)
        throw std::runtime_error(std::string(arg) + ": not a count: " + text);
    return value;
}

// Empty when the usage was asked for.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    tool_support::CommandLine line;
    line.option({"--database"}, [&](const std::string& v) { options.database = v; });
    line.option({"--digest"}, [&](const std::string& v) { options.digest = v; });
    line.option({"--old"}, [&](const std::string& v) { options.oldCode = v; });
    line.option({"--new"}, [&](const std::string& v) { options.newCode = v; });
    line.option({"--tables"}, [&](const std::string& v) {
        options.shape.tables = static_cast<int>(number("--tables", v));
    });
    line.option({"--rows"},
                [&](const std::string& v) { options.shape.rows = number("--rows", v); });
    line.option({"--vendors"}, [&](const std::string& v) {
        options.shape.vendors = static_cast<int>(number("--vendors", v));
    });
    line.option({"--share"}, [&](const std::string& v) { options.shape.share = std::stod(v); });
    line.flag({"--no-index"}, [&] { options.shape.indexed = false; });
    line.flag({"--force"}, [&] { options.force = true; });
    line.help({"--help", "-h"});
    if (!line.parse(argc, argv)) return std::nullopt;
    if (!options.digest.empty()) return options;
    if (options.database.empty()) throw std::runtime_error("--database is required");
    if (options.shape.tables < 4)
        throw std::runtime_error("--tables: at least the four fixed tables");
    if (options.shape.vendors < 3) throw std::runtime_error("--vendors: at least 3");
    if (!(options.shape.share >= 0 && options.shape.share <= 1))
        throw std::runtime_error("--share: a fraction between 0 and 1");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::optional<Options> parsed = parseArguments(argc, argv);
        if (!parsed) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        Options& options = *parsed;
        if (!options.digest.empty()) {
            // One line a table, in the catalogue's order, for the benchmark to compare.
            for (const bench::TableDigest& t :
                 bench::digest(options.digest.string(), options.oldCode, options.newCode)) {
                std::printf("%s %lld %lld %lld %lld %lld\n", t.table.c_str(), t.rows, t.checksum,
                            t.providerOld, t.providerNew, t.centerOld);
            }
            return 0;
        }
        fs::path database = fs::absolute(options.database).lexically_normal();
        if (fs::exists(database)) {
            if (!options.force)
                throw std::runtime_error(database.string() + " exists; pass --force to replace it");
            fs::remove(database);
        }
        auto started = std::chrono::steady_clock::now();
        bench::Generated made = bench::generate(database.string(), options.shape);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf(
            "Created %s in %.1f s: %d tables with PROVIDER_ID (%d with PROVIDER_IDAC, %d with "
            "CENTER_PROVIDERID), %lld rows, %d vendors, %lld rows of %s, PROVIDER_ID %s\n",
            database.c_str(), seconds, made.tables, made.accountTables, made.centerTables,
            made.rows, options.shape.vendors, made.renamedRows, bench::kRenamedVendor,
            options.shape.indexed ? "indexed" : "not indexed");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-bench-gen: %s\n%s", e.what(), kUsage);
        return 1;
    }
}
