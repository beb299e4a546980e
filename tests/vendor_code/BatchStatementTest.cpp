#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "vendor_code/BatchStatement.h"

using vendor_code::BatchChunk;
using vendor_code::BatchLimits;
using vendor_code::BatchTarget;
using vendor_code::KeyedCode;

namespace {

db::VendorColumn column(const char* name, db::VendorColumn::Type type, int bytes) {
    return {name, type, bytes, bytes, "NONE"};
}

const db::VendorColumn kId = column("PROVIDER_ID", db::VendorColumn::Type::Varchar, 10);
const db::VendorColumn kIdac = column("PROVIDER_IDAC", db::VendorColumn::Type::Varchar, 10);

std::vector<KeyedCode> codes(std::size_t count) {
    std::vector<KeyedCode> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({"K" + std::to_string(i), "V" + std::to_string(i)});
    return out;
}

TEST(BatchStatement, EachKeyMeetsItsValueInTheCaseAndIsListedOnce) {
    const std::vector<BatchChunk> chunks =
        vendor_code::batchStatements({"\"UPAY_SUB\"", kIdac, kId}, {{"A", "B"}, {"台灣", "C "}});
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(
        chunks[0].text,
        "UPDATE \"UPAY_SUB\" SET PROVIDER_IDAC = CASE PROVIDER_ID WHEN ? THEN ? WHEN ? THEN ? "
        "END WHERE PROVIDER_ID IN (?, ?)");
    EXPECT_EQ(chunks[0].params, (db::Params{"A", "B", "台灣", "C ", "A", "台灣"}));
    EXPECT_EQ(chunks[0].pairs, 2u);
    EXPECT_TRUE(vendor_code::batchStatements({"T", kId, kId}, {}).empty());
}

// As few statements as the limits allow, each as full as they allow, the
// pairs in their order.
TEST(BatchStatement, SplitsOnlyWhereALimitSaysSo) {
    const BatchTarget target{"\"UPAY_SUB\"", kIdac, kId};
    const std::size_t most = vendor_code::largestChunk(target);
    ASSERT_GT(most, 0u);
    for (const std::size_t count : {most, most + 1, 2 * most + 5}) {
        SCOPED_TRACE(count);
        const std::vector<BatchChunk> chunks = vendor_code::batchStatements(target, codes(count));
        ASSERT_EQ(chunks.size(), (count + most - 1) / most);
        std::size_t next = 0;
        for (const BatchChunk& chunk : chunks) {
            EXPECT_EQ(chunk.pairs, std::min(most, count - next));
            next += chunk.pairs;
            if (chunk.pairs == 1) continue;  // the single statement, below
            const std::size_t at = next - chunk.pairs;
            EXPECT_EQ(chunk.text, vendor_code::batchText(target, chunk.pairs));
            ASSERT_EQ(chunk.params.size(), 3 * chunk.pairs);
            EXPECT_EQ(chunk.params[0], "K" + std::to_string(at));
            EXPECT_EQ(chunk.params[1], "V" + std::to_string(at));
            EXPECT_EQ(chunk.params[2 * chunk.pairs], "K" + std::to_string(at));
        }
        EXPECT_EQ(next, count);
    }
}

// A statement of one pair, alone or left over at the end of a list, is the
// update procedure's own: its value, then its key, whichever form the others
// take.
TEST(BatchStatement, ALonePairIsTheSingleStatement) {
    const BatchTarget plain{"\"UPAY_SUB\"", kIdac, kId};
    BatchTarget search = plain;
    search.searchTree = true;
    BatchLimits three;
    three.inListValues = 3;
    three.searchCodes = 3;
    const char* const kSingle = "UPDATE \"UPAY_SUB\" SET PROVIDER_IDAC = ? WHERE PROVIDER_ID = ?";
    struct Case {
        const char* name;
        const BatchTarget& target;
        std::size_t codes;
        std::size_t lone;  // the chunk that holds one pair
    };
    for (const Case& c : {Case{"plain, alone", plain, 1, 0}, Case{"search, alone", search, 1, 0},
                          Case{"plain, left over", plain, 4, 1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<BatchChunk> chunks =
            vendor_code::batchStatements(c.target, codes(c.codes), three);
        ASSERT_EQ(chunks.size(), c.lone + 1);
        const BatchChunk& lone = chunks[c.lone];
        EXPECT_EQ(lone.text, kSingle);
        const std::string n = std::to_string(c.codes - 1);
        EXPECT_EQ(lone.params, (db::Params{"V" + n, "K" + n}));
        EXPECT_EQ(lone.pairs, 1u);
    }
    EXPECT_EQ(vendor_code::singleText(plain), kSingle);
}

// Which limit binds depends on the columns: the IN list for those of the
// shops, the request for wide ones (a key counts twice), the text when it
// is short.
TEST(BatchStatement, TheNarrowestLimitDecides) {
    using Type = db::VendorColumn::Type;
    struct Case {
        const char* name;
        db::VendorColumn set, key;
        BatchLimits limits;
        std::size_t most;
    };
    // Each marker is its column's bytes and 4, each pair 200 more; 90% of
    // the request's limit may be filled.
    const Case cases[] = {
        {"narrow columns: the IN list",
         column("PROVIDER_ID", Type::Char, 4),
         column("PROVIDER_ID", Type::Char, 4),
         {},
         1500},
        {"the IN list as given", kIdac, kId, {10, 65535, 65535}, 10},
        {"wide columns: the request",
         column("PROVIDER_IDAC", Type::Varchar, 100),
         column("PROVIDER_ID", Type::Varchar, 100),
         {1500, 65535, 10000},
         9000 / 512},
        {"a wide key weighs double",
         column("PROVIDER_IDAC", Type::Char, 10),
         column("PROVIDER_ID", Type::Char, 100),
         {1500, 65535, 10000},
         9000 / 422},
        // "UPDATE T SET PROVIDER_ID = CASE PROVIDER_ID WHEN ? THEN ? END WHERE PROVIDER_ID
        // IN (?)" is 86 bytes, each further pair 17 more.
        {"the text", kId, kId, {1500, 86 + 17 * 3, 65535}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vendor_code::largestChunk({"T", c.set, c.key}, c.limits), c.most) << c.name;
    }
}

// 'A' and 'A ' are one key to the server: listed both, the CASE would give
// one the other's value. A leading blank counts.
TEST(BatchStatement, RefusesAKeyListedTwiceAsTheServerComparesThem) {
    const BatchTarget target{"T", kIdac, kId};
    EXPECT_THROW(vendor_code::batchStatements(target, {{"A", "B"}, {"A  ", "C"}}),
                 std::invalid_argument);
    EXPECT_EQ(vendor_code::batchStatements(target, {{"A", "B"}, {" A", "C"}}).size(), 1u);
}

// The order the search halves by must be the server's: blanks pad the
// shorter code (so a character below the blank sorts before the end of a
// code), and bytes are unsigned.
TEST(BatchStatement, OrdersCodesAsTheServerPadsThem) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    };
    for (const Case& c : std::vector<Case>{{"A", "B", true},
                                           {"A", "AB", true},
                                           {"AB", "B", true},
                                           {"A", "A ", false},
                                           {"A ", "A", false},
                                           {"A\t", "A", true},
                                           {"A", "A\t", false},
                                           {"A!", "A", false},
                                           {"A", "A!", true},
                                           {"", " ", false},
                                           {"z", "\xe5\x8f\xb0", true},
                                           {" A", "A", true}}) {
        EXPECT_EQ(vendor_code::codeBefore(c.a, c.b), c.before)
            << '"' << c.a << "\" before \"" << c.b << '"';
    }
}

// A search carries the list's pairs in their order, chunk after chunk, of
// nearly equal sizes (the batched run counts which pairs a chunk holds), and
// refuses a key listed twice as the plain statement does.
TEST(BatchStatement, SearchChunksTakeThePairsInTheirOrder) {
    BatchTarget target{"T", kIdac, kId};
    target.searchTree = true;
    BatchLimits limits;
    limits.searchCodes = 4;
    const std::vector<KeyedCode> list = codes(10);
    const std::vector<BatchChunk> chunks = vendor_code::batchStatements(target, list, limits);
    ASSERT_EQ(chunks.size(), 3u);
    std::size_t first = 0;
    for (const BatchChunk& chunk : chunks) {
        EXPECT_GE(chunk.pairs, 3u);
        EXPECT_LE(chunk.pairs, 4u);
        std::set<std::string> keys, expected;
        for (std::size_t i = first; i < first + chunk.pairs; ++i) expected.insert(list[i].key);
        for (const std::string& p : chunk.params) {
            if (p[0] == 'K') keys.insert(p);
        }
        EXPECT_EQ(keys, expected) << chunk.text;
        first += chunk.pairs;
    }
    EXPECT_EQ(first, list.size());
    EXPECT_THROW(vendor_code::batchStatements(target, {{"A", "B"}, {"A  ", "C"}}),
                 std::invalid_argument);
}

}  // namespace
