// The batched run against its meaning, on mappings made up by a seeded
// generator: chains, cycles of two and more, merges that collide under a
// unique key, two old codes onto one new, renames onto codes only stray rows
// hold, codes of every width up to the columns' (ASCII, code page 950 and
// both), written with and without trailing blanks and quotes. Each mapping is
// planned by the real planner on a copy of a small shop and run twice: one
// request at a time, as the window runs each, and batched, as quorlan-batch
// drives the batched run. Every column of every table must end the same, and
// the same tables must be left behind by the merges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/ProcedureScope.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/BatchRun.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/TemporaryCodes.h"
#include "vendor_code/VendorColumnFacts.h"
#include "vendor_code/stand_in/RecordingGauge.h"

using test_support::TestDatabase;
using vendor_code::Plan;
using vendor_code::TVendorCodeMode;

namespace {

// Every vendor column is 8 bytes wide (the database has no character set:
// a code page 950 character takes two). Among them, codes of every width
// from 1 to 8 bytes, some Chinese, one with a comma and one with a quote,
// which the file must quote.
const std::vector<std::string> kVendors = {
    "A",     "B2",      "甲",       "C3c",      "D4dd", "乙丙", "E5eee", "F6ffff",
    "丁x戊", "G7ggggg", "H8hhhhhh", "庚辛壬癸", "I",    "J,9",  "K\"1",  "己k",
};
// Codes some rows hold though no vendor has them: a rename onto one is a
// rename (normal mode), and the stray rows end beside the renamed ones.
const std::vector<std::string> kStrays = {"Q9", "孤"};
// New codes no row holds, of every width.
const std::vector<std::string> kFresh = {
    "N",       "P1",      "新",       "N3x",      "新N", "P4yy", "新廠", "N5zzz", "P6wwww",
    "新廠z商", "N7vvvvv", "P8uuuuuu", "新廠商號", "R",   "S2",   "寅",   "T3t",   "U4uu",
};

std::string literal(const std::string& code) {
    std::string text = "'";
    for (char c : code) text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
}

std::string valueOrNull(const std::string& code) { return code.empty() ? "NULL" : literal(code); }

// Which of its tables sort after PROVIDER: with names delivered unpadded
// (Trim Char=True), a merge's account pass reads the rename pass's last
// table, and runs only when that is not PROVIDER.
enum class Shape { ProviderLast, ProviderInTheMiddle };

// B_PRICE holds one row per vendor and goods: a merge of two vendors that
// share goods collides there. E_AUDITED's trigger writes D_LOG; the view
// G_ORDER_VIEW writes F_ORDER's rows. The stray codes have rows only where
// no key would make a rename onto them fail.
std::vector<std::string> shop(Shape shape) {
    const bool middle = shape == Shape::ProviderInTheMiddle;
    std::vector<std::string> s = {
        "CREATE TABLE A_SALE (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "PROVIDER_IDAC VARCHAR(8), CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE B_PRICE (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID CHAR(8) NOT NULL, "
        "GOODS VARCHAR(4) NOT NULL, UNIQUE (PROVIDER_ID, GOODS))",
        "CREATE TABLE C_ACCOUNT (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID CHAR(8), "
        "PROVIDER_IDAC CHAR(8))",
        "CREATE TABLE D_LOG (K INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(40))",
        "CREATE TABLE E_AUDITED (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
        "CREATE GENERATOR LOG_K",
        "CREATE TRIGGER E_AUDITED_MOVED FOR E_AUDITED AFTER UPDATE AS BEGIN "
        "INSERT INTO D_LOG VALUES (GEN_ID(LOG_K, 1), OLD.PROVIDER_ID || '>' || NEW.PROVIDER_ID); "
        "END",
        "CREATE TABLE F_ORDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "CENTER_PROVIDERID CHAR(8))",
        "CREATE VIEW G_ORDER_VIEW (K, PROVIDER_ID) AS SELECT K, PROVIDER_ID FROM F_ORDER",
        "CREATE TABLE H_CENTER (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID CHAR(8))",
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20), PROVIDER_IDAC VARCHAR(8), CENTER_PROVIDERID "
        "VARCHAR(8))",
        std::string("CREATE TABLE UPAY_TOTAL (K INTEGER NOT NULL PRIMARY KEY, ") +
            (middle ? "PROVIDER_ID VARCHAR(8), " : "") + "CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE UPAY_SUB_TEMP (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID CHAR(8))",
        "CREATE TABLE UPAY_SUB (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(8))",
    };
    if (middle) {
        s.push_back(
            "CREATE TABLE STOCK (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
            "PROVIDER_IDAC VARCHAR(8))");
    }
    const std::size_t n = kVendors.size();
    auto v = [&](std::size_t i) { return kVendors[i % n]; };
    auto k = [](std::size_t i) { return std::to_string(i); };
    int sale = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& code = kVendors[i];
        const std::string idac = i % 3 == 0 ? code : i % 3 == 1 ? v(i + 1) : "";
        const std::string center = i % 4 == 0   ? code
                                   : i % 4 == 1 ? v(i + 2)
                                   : i % 4 == 2 ? ""
                                                : v(i + 5);
        s.push_back("INSERT INTO PROVIDER VALUES (" + k(i) + ", " + literal(code) + ", '廠商" +
                    k(i) + "', " + valueOrNull(idac) + ", " + valueOrNull(center) + ")");
        s.push_back("INSERT INTO A_SALE VALUES (" + k(++sale) + ", " + literal(code) + ", " +
                    valueOrNull(i % 2 == 0 ? code : v(i * 5)) + ", " + literal(v(i + 3)) + ")");
        // The same vendor with a trailing blank: the server takes it for the same code.
        if (code.size() < 8) {
            s.push_back("INSERT INTO A_SALE VALUES (" + k(++sale) + ", " + literal(code + " ") +
                        ", " + valueOrNull(i % 3 == 0 ? "" : v(i + 7)) + ", " +
                        valueOrNull(i % 2 == 0 ? "" : code) + ")");
        }
        s.push_back("INSERT INTO B_PRICE VALUES (" + k(i * 10) + ", " + literal(code) + ", 'U" +
                    k(i) + "')");
        const char* goods[] = {"G1", "G2", "G3"};
        const std::size_t every[] = {2, 3, 5};
        for (std::size_t g = 0; g < 3; ++g) {
            if (i % every[g] == 0) {
                s.push_back("INSERT INTO B_PRICE VALUES (" + k(i * 10 + g + 1) + ", " +
                            literal(code) + ", '" + goods[g] + "')");
            }
        }
        s.push_back("INSERT INTO C_ACCOUNT VALUES (" + k(i) + ", " + literal(code) + ", " +
                    valueOrNull(i % 2 == 0   ? code
                                : i % 4 == 1 ? v(i + 7)
                                             : "") +
                    ")");
        if (i % 3 == 0)
            s.push_back("INSERT INTO E_AUDITED VALUES (" + k(i) + ", " + literal(code) + ")");
        s.push_back("INSERT INTO F_ORDER VALUES (" + k(i) + ", " + literal(code) + ", " +
                    valueOrNull(i % 3 == 2 ? "" : v(i + 1)) + ")");
        if (i % 2 == 1)
            s.push_back("INSERT INTO H_CENTER VALUES (" + k(i) + ", " + literal(code) + ")");
        s.push_back("INSERT INTO UPAY_TOTAL VALUES (" + k(i) + ", " +
                    (middle ? literal(v(i + 1)) + ", " : "") + valueOrNull(i % 3 == 0 ? code : "") +
                    ")");
        if (i % 4 == 3) {
            s.push_back("INSERT INTO UPAY_SUB_TEMP VALUES (" + k(i) + ", " + literal(code) + ")");
            s.push_back("INSERT INTO UPAY_SUB VALUES (" + k(i) + ", " + literal(v(i + 4)) + ")");
        }
        if (middle) {
            s.push_back("INSERT INTO STOCK VALUES (" + k(i) + ", " + literal(code) + ", " +
                        valueOrNull(i % 2 == 1 ? code : v(i + 3)) + ")");
        }
    }
    for (std::size_t j = 0; j < kStrays.size(); ++j) {
        const std::string& stray = kStrays[j];
        s.push_back("INSERT INTO A_SALE VALUES (" + k(++sale) + ", " + literal(stray) + ", " +
                    literal(stray) + ", " + literal(stray) + ")");
        s.push_back("INSERT INTO C_ACCOUNT VALUES (" + k(100 + j) + ", " + literal(stray) + ", " +
                    literal(v(j)) + ")");
        s.push_back("INSERT INTO E_AUDITED VALUES (" + k(100 + j) + ", " + literal(stray) + ")");
        s.push_back("INSERT INTO H_CENTER VALUES (" + k(100 + j) + ", " + literal(stray) + ")");
    }
    return s;
}

// A shop made once per shape, closed, and copied for each database a test
// needs; without forced writes from the start, as nothing here outlives a
// crash.
const TestDatabase& shopTemplate(Shape shape) {
    static std::map<Shape, std::unique_ptr<TestDatabase>> made;
    std::unique_ptr<TestDatabase>& database = made[shape];
    if (database == nullptr) {
        database = std::make_unique<TestDatabase>();
        db::AttachOptions options = test_support::sysdbaOptions(database->path());
        options.forcedWrites = false;
        db::FbAttachment::attach(db::FbClient::load(), options).reset();
        // The rows in one statement: a transaction each would take most of the suite's time.
        std::string rows = "EXECUTE BLOCK AS BEGIN\n";
        for (const std::string& statement : shop(shape)) {
            if (statement.rfind("INSERT", 0) == 0) {
                rows += statement + ";\n";
            } else {
                database->run(statement);
            }
        }
        database->run(rows + "END");
        database->close();
    }
    return *database;
}

// How many of each kind of pair a mapping holds.
struct Mix {
    int chains = 0;      // A,B B,C C,<new>: two to four links
    int cycles = 0;      // A,B B,A; two to four codes
    int merges = 0;      // onto a vendor, possibly one merged away itself
    int twoOntoOne = 0;  // two old codes onto one new code (or onto a vendor)
    int ontoStrays = 0;  // onto a code only stray rows hold
};

struct GeneratedCase {
    const char* name;
    unsigned seed;
    Shape shape;
    bool trimChar;
    bool account;
    bool center;
    Mix mix;
    std::size_t perStatement = 0;  // codes one batched statement moves; 0: as the server allows
};

void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name; }

// The mapping file's text for a mix, the seed deciding which vendors, how
// long each chain and cycle, which new codes, how each code is written and
// the order of the lines.
class MappingGenerator {
public:
    explicit MappingGenerator(unsigned seed) : m_random(seed) {}

    std::string generate(const Mix& mix) {
        std::vector<std::string> vendors = kVendors;
        for (std::size_t i = vendors.size(); i > 1; --i)
            std::swap(vendors[i - 1], vendors[pick(i)]);
        m_free = vendors;
        m_fresh = kFresh;
        for (int i = 0; i < mix.cycles; ++i) {
            const std::vector<std::string> cycle = take(2 + pick(3));
            if (cycle.size() < 2) break;
            for (std::size_t j = 0; j < cycle.size(); ++j)
                add(cycle[j], cycle[(j + 1) % cycle.size()]);
        }
        for (int i = 0; i < mix.chains; ++i) {
            const std::vector<std::string> chain = take(2 + pick(3));
            if (chain.empty()) break;
            for (std::size_t j = 0; j + 1 < chain.size(); ++j) add(chain[j], chain[j + 1]);
            add(chain.back(), freshCode());
        }
        for (int i = 0; i < mix.twoOntoOne; ++i) {
            const std::vector<std::string> two = take(2);
            if (two.size() < 2) break;
            const std::string onto = pick(2) == 0 ? freshCode() : anyVendorBut(two);
            add(two[0], onto);
            add(two[1], onto);
        }
        for (int i = 0; i < mix.ontoStrays; ++i) {
            for (const std::string& old : take(1)) add(old, kStrays[pick(kStrays.size())]);
        }
        for (int i = 0; i < mix.merges; ++i) {
            for (const std::string& old : take(1)) add(old, anyVendorBut({old}));
        }
        for (std::size_t i = m_lines.size(); i > 1; --i)
            std::swap(m_lines[i - 1], m_lines[pick(i)]);

        std::string text = pick(2) == 0 ? "old,new\n" : "";
        for (const std::string& line : m_lines) {
            if (pick(5) == 0) text += pick(2) == 0 ? "\n" : "# a comment, \"quoted\"\n";
            text += line + "\n";
        }
        return text;
    }

private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(m_random() % n); }

    // `count` vendors not yet an old code (fewer when they run out).
    std::vector<std::string> take(std::size_t count) {
        std::vector<std::string> taken;
        while (taken.size() < count && !m_free.empty()) {
            taken.push_back(m_free.back());
            m_free.pop_back();
        }
        return taken;
    }
    std::string freshCode() {
        const std::size_t at = pick(m_fresh.size());
        std::string code = m_fresh[at];
        m_fresh.erase(m_fresh.begin() + static_cast<std::ptrdiff_t>(at));
        return code;
    }
    std::string anyVendorBut(const std::vector<std::string>& not_) {
        for (;;) {
            const std::string& code = kVendors[pick(kVendors.size())];
            if (std::find(not_.begin(), not_.end(), code) == not_.end()) return code;
        }
    }
    // Quoted where it must be, and now and then where it need not be; now
    // and then with a trailing blank, which the server's comparison ignores.
    std::string field(std::string code) {
        if (code.size() < 8 && pick(5) == 0) code += " ";
        const bool quote = code.find_first_of(",\" ") != std::string::npos || pick(4) == 0;
        if (!quote) return code;
        std::string text = "\"";
        for (char c : code) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        return text + "\"";
    }
    void add(const std::string& oldCode, const std::string& newCode) {
        if (oldCode.empty() || newCode.empty()) return;
        m_lines.push_back(field(oldCode) + "," + field(newCode));
    }

    std::mt19937 m_random;
    std::vector<std::string> m_free;
    std::vector<std::string> m_fresh;
    std::vector<std::string> m_lines;
};

// The record of the batched run's pieces, in memory.
class MemoryRecord final : public vendor_code::BatchRecord {
public:
    void unitDone(const std::string& unit) override { m_units.insert(unit); }
    std::set<std::string> unitsDone() const override { return m_units; }

private:
    std::set<std::string> m_units;
};

struct BatchedRun {
    vendor_code::BatchOutcome outcome;
    std::vector<vendor_code::TableWork> work;
    std::vector<vendor_code::BatchProgress> progress;  // as the run told it
};

// The batched run as quorlan-batch drives it: the catalogue's facts, the
// server's limits (or the test's, tighter), a temporary code for each value
// the first phase moves, avoiding the plan's codes, everything prepared,
// then carried out as one procedure.
BatchedRun runBatched(db::DataAccess& data, const Plan& plan, std::size_t perStatement) {
    vendor_code::BatchLimits limits;
    if (perStatement != 0) {
        limits.inListValues = perStatement;
        limits.mergeInListValues = perStatement;
        limits.searchCodes = perStatement;
    }
    vendor_code::BatchRun batched(data, plan, vendor_code::vendorColumnFacts(data), limits);
    const std::vector<std::string> values =
        vendor_code::valuesNeedingTemporaryCodes(batched.work());
    std::vector<std::string> avoid = plan.temporaryCodes;
    for (const auto& step : plan.steps) {
        avoid.push_back(step.oldCode);
        avoid.push_back(step.newCode);
    }
    const std::vector<std::string> codes =
        values.empty() ? std::vector<std::string>{}
                       : vendor_code::pickTemporaryCodes(data, values.size(), avoid);
    std::map<std::string, std::string> temporary;
    for (std::size_t i = 0; i < values.size(); ++i)
        temporary[vendor_code::codeKey(values[i])] = codes[i];
    batched.setTemporaryCodes(temporary);
    batched.prepare();
    MemoryRecord record;
    BatchedRun run;
    {
        db::ProcedureScope procedure(data);
        run.outcome = batched.execute(record, [&](const vendor_code::BatchProgress& progress) {
            run.progress.push_back(progress);
        });
    }
    run.work = batched.work();
    return run;
}

std::string definitions(const GeneratedCase& c) { return c.trimChar ? "Trim Char=True\n" : ""; }

class BatchExactness : public testing::TestWithParam<GeneratedCase> {};

TEST_P(BatchExactness, BatchedRunLeavesEveryTableAsTheRequestsOneByOne) {
    const GeneratedCase& c = GetParam();
    const std::string mapping = MappingGenerator(c.seed).generate(c.mix);
    SCOPED_TRACE("mapping:\n" + mapping);
    const std::vector<vendor_code::MappingPair> pairs = vendor_code::parseMapping(mapping);

    TestDatabase reference(TestDatabase::CopyOf{shopTemplate(c.shape)});
    const test_support::Snapshot before = test_support::snapshot(reference.admin());
    auto one = reference.open(definitions(c));
    vendor_code::checkMappingAgainst(*one, pairs);
    const Plan plan = vendor_code::planFor(*one, pairs, c.account, c.center);
    // The generator made what the case says.
    int merges = 0;
    for (const auto& step : plan.steps) merges += step.mode == TVendorCodeMode::Merge ? 1 : 0;
    const std::size_t cycles = vendor_code::cyclesIn(pairs);
    EXPECT_GE(cycles, static_cast<std::size_t>(c.mix.cycles));
    EXPECT_EQ(plan.temporaryCodes.size(), cycles);
    if (c.mix.merges + c.mix.twoOntoOne > 0) {
        EXPECT_GT(merges, 0);
    }

    stand_in::RecordingGauge gauge;
    std::vector<std::string> leftOneByOne;
    for (const vendor_code::PassedOver& step : vendor_code::runOneByOne(*one, plan, gauge, nullptr))
        for (const vendor_code::SkippedTable& t : step.tables)
            leftOneByOne.push_back(t.name + "." + t.column);
    one.reset();
    const test_support::Snapshot expected = test_support::snapshot(reference.admin());
    ASSERT_NE(expected, before) << "the mapping changes nothing";

    TestDatabase copy(TestDatabase::CopyOf{shopTemplate(c.shape)});
    auto tool = copy.open(definitions(c));
    const BatchedRun batched = runBatched(*tool, plan, c.perStatement);
    tool.reset();
    test_support::expectRows(expected, test_support::snapshot(copy.admin()), c.name);

    std::vector<std::string> leftBatched;
    for (const vendor_code::SkippedTable& t : batched.outcome.passedOver)
        leftBatched.push_back(t.name + "." + t.column);
    std::sort(leftOneByOne.begin(), leftOneByOne.end());
    std::sort(leftBatched.begin(), leftBatched.end());
    EXPECT_EQ(leftBatched, leftOneByOne) << "the tables the merges left behind";

    // Something went batched (else the two runs are the same code), and a
    // tiny limit did split a column's codes over several statements.
    std::size_t batchedTables = 0, mostCodes = 0;
    for (const vendor_code::TableWork& w : batched.work) {
        if (!w.batched) continue;
        ++batchedTables;
        for (const auto& move : w.moves) mostCodes = std::max(mostCodes, move.moves.size());
    }
    EXPECT_GT(batchedTables, 0u);

    // The progress shown ends at its total, and never goes past it.
    ASSERT_FALSE(batched.progress.empty());
    for (const vendor_code::BatchProgress& p : batched.progress)
        ASSERT_LE(p.statementsDone, p.statementsTotal);
    const vendor_code::BatchProgress& last = batched.progress.back();
    EXPECT_EQ(last.statementsDone, last.statementsTotal);
    EXPECT_EQ(last.tablesDone, last.tablesTotal);
    if (c.perStatement != 0) {
        EXPECT_GT(mostCodes, c.perStatement);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, BatchExactness,
    testing::Values(GeneratedCase{"RenamesOnlyBothOptions", 11, Shape::ProviderLast, false, true,
                                  true, Mix{2, 2, 0, 0, 1}},
                    GeneratedCase{"MergesAndCyclesBothOptions", 12, Shape::ProviderLast, false,
                                  true, true, Mix{1, 1, 3, 1, 0}},
                    GeneratedCase{"EveryKindWithoutOptions", 13, Shape::ProviderInTheMiddle, false,
                                  false, false, Mix{1, 2, 2, 1, 1}},
                    GeneratedCase{"EveryKindAccountOnly", 14, Shape::ProviderInTheMiddle, false,
                                  true, false, Mix{1, 1, 2, 2, 1}},
                    GeneratedCase{"TrimmedNamesProviderLast", 15, Shape::ProviderLast, true, true,
                                  true, Mix{1, 1, 2, 1, 1}},
                    GeneratedCase{"TrimmedNamesProviderInTheMiddle", 16, Shape::ProviderInTheMiddle,
                                  true, true, true, Mix{1, 2, 2, 1, 0}},
                    GeneratedCase{"TrimmedNamesCenterOnly", 17, Shape::ProviderLast, true, false,
                                  true, Mix{2, 1, 1, 1, 1}},
                    // Without merges, every column is batched however many statements it takes.
                    GeneratedCase{"TwoCodesAStatementRenamesOnly", 18, Shape::ProviderInTheMiddle,
                                  false, true, true, Mix{3, 2, 0, 0, 1}, 2},
                    // A merge's column that would take more than one statement goes one by one.
                    GeneratedCase{"OneCodeAStatementTrimmedNames", 19, Shape::ProviderLast, true,
                                  true, true, Mix{1, 2, 2, 1, 1}, 1}),
    [](const testing::TestParamInfo<GeneratedCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Vendor codes under a collation that ignores case: the window's lookup finds
// the vendor B for the code b, where the plan, telling codes apart by their
// bytes, sees none. Where the server takes two of the run's codes, or a code
// and a vendor, for one, the batched run refuses before its first change;
// where it takes none for another, the run goes on and ends as the steps one
// by one.
const std::vector<std::string> kCaselessShop = {
    "CREATE DOMAIN VENDOR_CODE AS VARCHAR(8) CHARACTER SET UTF8 COLLATE UNICODE_CI",
    "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VENDOR_CODE NOT NULL "
    "UNIQUE, PROVIDER_NAME VARCHAR(20))",
    "CREATE TABLE GOODS (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VENDOR_CODE)",
    "INSERT INTO PROVIDER VALUES (1, 'A', 'P1')",
    "INSERT INTO PROVIDER VALUES (2, 'B', 'P2')",
    "INSERT INTO PROVIDER VALUES (3, 'C', 'P3')",
    "INSERT INTO GOODS VALUES (1, 'A')",
    "INSERT INTO GOODS VALUES (2, 'B')",
    "INSERT INTO GOODS VALUES (3, 'C')",
    "INSERT INTO GOODS VALUES (4, '~r000000')",
};

TEST(BatchExactnessCaseless, RefusesCodesTheCollationTakesForOne) {
    struct Case {
        const char* name;
        const char* mapping;
        const char* joined;  // the two codes the refusal names; empty: the run goes on
    };
    const std::vector<Case> cases = {
        {"onto a vendor written in other case", "A,b\n", "the codes b and B "},
        {"a chain written in other case", "A,b\nB,D\n", "the codes "},
        {"a cycle written in other case", "A,b\nB,a\n", "the codes "},
        {"two onto one written in other case", "A,N\nB,n\n", "the codes "},
        {"a new code the old one in other case", "A,a\n", "the codes "},
        {"a temporary code a code of the mapping in other case", "C,~q000000\nA,B\nB,A\n",
         "the codes "},
        {"other codes in any case", "A,x\nB,Y\nC,z\n", ""},
        {"a swap", "A,B\nB,A\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vendor_code::MappingPair> pairs = vendor_code::parseMapping(c.mapping);
        TestDatabase reference(kCaselessShop);
        TestDatabase copy(kCaselessShop);
        auto tool = copy.open();
        const Plan plan = vendor_code::planFor(*tool, pairs, false, false);
        if (*c.joined != '\0') {
            EXPECT_THAT(
                [&] { runBatched(*tool, plan, 0); },
                testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                    testing::HasSubstr(c.joined), testing::HasSubstr("Nothing was changed"))));
            tool.reset();
            EXPECT_EQ(copy.vendorSnapshot(), reference.vendorSnapshot());
            continue;
        }
        runBatched(*tool, plan, 0);
        tool.reset();
        {
            auto one = reference.open();
            stand_in::RecordingGauge gauge;
            vendor_code::runOneByOne(*one, plan, gauge, nullptr);
        }
        EXPECT_EQ(copy.vendorSnapshot(), reference.vendorSnapshot());
        EXPECT_NE(copy.vendorSnapshot(), TestDatabase(kCaselessShop).vendorSnapshot());
    }
}

}  // namespace
