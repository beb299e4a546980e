#pragma once

#include <string>
#include <vector>

namespace bench {

// The codes the benchmark works with. Every generated database has the renamed vendor and the
// merge target; the normal mode's new code is in none of them.
inline constexpr const char* kRenamedVendor = "V00001";
inline constexpr const char* kMergeTarget = "V00002";
inline constexpr const char* kNewVendor = "N00001";

// The size of a generated database.
struct Shape {
    int tables = 200;          // tables carrying PROVIDER_ID, the four fixed ones included
    long long rows = 2000000;  // rows in all of them but PROVIDER
    int vendors = 400;
    double share = 0.01;  // of the rows, held by kRenamedVendor
    bool indexed = true;  // PROVIDER_ID has an index in every table
};

struct Generated {
    int tables = 0;
    int accountTables = 0;  // with PROVIDER_IDAC
    int centerTables = 0;   // with CENTER_PROVIDERID, the four fixed ones included
    long long rows = 0;
    long long renamedRows = 0;  // rows whose PROVIDER_ID is kRenamedVendor
};

// Creates the database at `path` (which must not exist) with forced writes off: it is scratch
// data, rebuilt at will, and every run on a copy of it faces the same setting.
Generated generate(const std::string& path, const Shape& shape);

// What the benchmark compares between two databases: for every table carrying a vendor column,
// its rows, a checksum over each row's key and vendor columns, and a few counts that show
// whether the update did its work.
struct TableDigest {
    std::string table;
    long long rows = 0;
    long long checksum = 0;
    long long providerOld = 0;  // PROVIDER_ID = the old code
    long long providerNew = 0;  // PROVIDER_ID = the new code
    long long centerOld = -1;   // CENTER_PROVIDERID = the old code; -1 without the column
};

std::vector<TableDigest> digest(const std::string& path, const std::string& oldCode,
                                const std::string& newCode);

}  // namespace bench
