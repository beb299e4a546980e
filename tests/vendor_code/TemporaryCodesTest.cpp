#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/ForwardingAccess.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/TemporaryCodes.h"

using test_support::TestDatabase;
using testing::Each;
using testing::SizeIs;
using testing::StartsWith;
using vendor_code::pickTemporaryCodes;

namespace {

// Passes every call on and counts the SELECTs.
class SelectCount final : public db::ForwardingAccess {
public:
    using ForwardingAccess::ForwardingAccess;
    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        ++selects;
        return m_data.OpenResultSet(statement, params);
    }
    int selects = 0;
};

// The narrowest vendor column is a CHAR(7) PROVIDER_IDAC, which holds a code
// beginning with ~Q; a lower-case table name needs quotes, and a view whose
// name begins with VIEW (which the passes never list) is narrower still.
const std::vector<std::string> kColumns = {
    "CREATE TABLE GOODS (K INTEGER, PROVIDER_ID VARCHAR(10), PROVIDER_IDAC CHAR(7))",
    "CREATE TABLE \"price\" (K INTEGER, PROVIDER_ID VARCHAR(12), CENTER_PROVIDERID VARCHAR(9))",
    "CREATE TABLE PROVIDER (K INTEGER, PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE VIEW VIEW_SHORT (PROVIDER_ID) AS SELECT CAST(PROVIDER_ID AS VARCHAR(3)) FROM GOODS",
    "INSERT INTO PROVIDER VALUES (1, 'A', '~')",
    "INSERT INTO GOODS VALUES (1, 'A', '~Qzz')",
    "INSERT INTO \"price\" VALUES (1, '~q', 'A')",
};

TEST(TemporaryCodes, FitTheNarrowestColumnAndBeginWithAPrefixNoRowHolds) {
    TestDatabase database(kColumns);
    auto tool = database.open();
    const std::vector<std::string> codes = pickTemporaryCodes(*tool, 40, {"A", "B"});
    ASSERT_THAT(codes, SizeIs(40));
    // ~ alone begins with no prefix, and ~q is not ~Q.
    EXPECT_EQ(codes.front(), "~R00000");
    EXPECT_EQ(codes[35], "~R0000Z");
    EXPECT_EQ(codes.back(), "~R00013");
    EXPECT_THAT(codes, Each(SizeIs(7)));
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
    // Each fits the narrowest column as it is.
    database.run("INSERT INTO GOODS VALUES (2, '" + codes.back() + "', '" + codes.back() + "')");
    EXPECT_EQ(database.rows("SELECT PROVIDER_IDAC FROM GOODS WHERE K = 2").at(0).at(0),
              codes.back());
}

TEST(TemporaryCodes, PassOverAPrefixAMappingCodeBeginsWith) {
    TestDatabase database(kColumns);
    auto tool = database.open();
    EXPECT_EQ(pickTemporaryCodes(*tool, 1, {"A", "~R1"}), std::vector<std::string>{"~S00000"});
}

TEST(TemporaryCodes, NoneAskedNoneRead) {
    TestDatabase database(kColumns);
    auto tool = database.open();
    SelectCount counted(*tool);
    EXPECT_TRUE(pickTemporaryCodes(counted, 0, {}).empty());
    EXPECT_EQ(counted.selects, 0);
}

// A statement of up to a hundred columns' EXISTS a prefix: 35 tables of three
// vendor columns take two of them, and the code beginning with ~Q is in the
// last column of the second. However many codes are asked for, the database
// is asked the same: the columns once, two statements for each prefix.
TEST(TemporaryCodes, CostTheSameForOneCodeAndForHundreds) {
    std::vector<std::string> fixture;
    for (int t = 0; t < 35; ++t) {
        fixture.push_back("CREATE TABLE T" + std::to_string(100 + t) +
                          " (PROVIDER_ID VARCHAR(8), PROVIDER_IDAC VARCHAR(8), CENTER_PROVIDERID "
                          "VARCHAR(8))");
    }
    fixture.push_back("INSERT INTO T134 VALUES ('A', 'A', '~Q1')");
    TestDatabase database(fixture);
    auto tool = database.open();
    for (std::size_t count : {1u, 700u}) {
        SelectCount counted(*tool);
        const std::vector<std::string> codes = pickTemporaryCodes(counted, count, {});
        EXPECT_THAT(codes, SizeIs(count));
        EXPECT_THAT(codes, Each(StartsWith("~R")));
        EXPECT_EQ(counted.selects, 1 + 2 + 2) << count;
    }
}

// A domain's check meets every value written into its columns: a prefix whose
// codes it refuses is passed over, and where it refuses every free prefix the
// cycle is not begun (its tables would stop half swapped at the first such
// column).
TEST(TemporaryCodes, PassOverAPrefixADomainCheckRefuses) {
    const std::vector<std::string> checked = {
        "CREATE DOMAIN VCODE AS VARCHAR(8) CHECK (VALUE NOT STARTING WITH '~Q')",
        "CREATE TABLE GOODS (K INTEGER, PROVIDER_ID VARCHAR(8))",
        "CREATE TABLE PROVIDER (K INTEGER, PROVIDER_ID VCODE)"};
    TestDatabase database(checked);
    auto tool = database.open();
    EXPECT_EQ(pickTemporaryCodes(*tool, 2, {}), (std::vector<std::string>{"~R000000", "~R000001"}));

    TestDatabase none({"CREATE DOMAIN \"no tilde\" AS VARCHAR(8) CHECK (VALUE NOT LIKE '~%')",
                       "CREATE TABLE GOODS (K INTEGER, PROVIDER_ID VARCHAR(8))",
                       "CREATE TABLE PROVIDER (K INTEGER, PROVIDER_ID \"no tilde\")"});
    auto other = none.open();
    EXPECT_THAT([&] { pickTemporaryCodes(*other, 1, {}); },
                testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                    testing::HasSubstr("No temporary code passes the check of the vendor "
                                       "columns' domain no tilde (PROVIDER.PROVIDER_ID): "),
                    testing::HasSubstr("~P"))));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> fixture;
    std::size_t count;
    std::string what;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TemporaryCodesRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(TemporaryCodesRefused, SayWhy) {
    TestDatabase database(GetParam().fixture);
    auto tool = database.open();
    try {
        pickTemporaryCodes(*tool, GetParam().count, {});
        FAIL() << "picked";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryCodesRefused,
    testing::Values(
        RefusalCase{"TooNarrowForAny",
                    {"CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10))",
                     "CREATE TABLE GOODS (PROVIDER_ID VARCHAR(10), PROVIDER_IDAC CHAR(2))"},
                    1,
                    "Temporary codes do not fit: the narrowest vendor column, "
                    "GOODS.PROVIDER_IDAC, holds 2 characters, and 1 temporary code needs 3."},
        RefusalCase{"TooNarrowForThatMany",
                    {"CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(3))"},
                    37,
                    "Temporary codes do not fit: the narrowest vendor column, "
                    "PROVIDER.PROVIDER_ID, holds 3 characters, and 37 temporary codes need 4."},
        RefusalCase{"NotText",
                    {"CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10))",
                     "CREATE TABLE STOCK (CENTER_PROVIDERID INTEGER)"},
                    1,
                    "The vendor column STOCK.CENTER_PROVIDERID is not a text column: it cannot "
                    "hold a temporary code."}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST(TemporaryCodes, FitExactlyAsManyAsTheWidthCounts) {
    TestDatabase database({"CREATE TABLE PROVIDER (PROVIDER_ID CHAR(3))"});
    auto tool = database.open();
    const std::vector<std::string> codes = pickTemporaryCodes(*tool, 36, {});
    EXPECT_EQ(codes.front(), "~Q0");
    EXPECT_EQ(codes.back(), "~QZ");
}

}  // namespace
