/*
 * Runs the passes that move a vendor's code from table to table against real throwaway databases,
 * and checks the rows, the progress gauge and the report of tables passed over. The rename pass
 * goes first, and in merge mode the account pass depends on what it left behind in the shared data
 * access. Normal mode stops at the first failing table, while merge mode notes a refused table and
 * goes on. Tests either call one pass directly, call `runPasses` for the whole sequence, or click
 * the form's update button to see the operator's notices. Several open the database with trimmed
 * names, because padding decides which comparisons match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/MergeReport.h"
#include "vendor_code/Messages.h"
#include "vendor_code/Passes.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using stand_in::RecordingGauge;
using test_support::TestDatabase;
using testing::ElementsAre;
using testing::HasSubstr;
using vendor_code::TVendorCodeMode;
using vendor_code::TVendorCodeRequest;

namespace {

// Joins the first field of the rows with commas, so that a whole column compares as one string
// such as "Z,Z,A". Further fields are ignored, which is why tests that need two columns
// concatenate them in the SELECT.
std::string column(const TestDatabase& database, const std::string& select) {
    std::string values;
    for (const auto& row : database.rows(select)) values += (values.empty() ? "" : ",") + row[0];
    return values;
}

TVendorCodeRequest request(std::string oldCode, std::string newCode, TVendorCodeMode mode,
                           bool center = false) {
    // The fourth field stays false even for the account attribution tests. They call that pass
    // directly, and it runs all the same, so the field matters to `runPasses` and not to the pass
    // itself.
    return {std::move(oldCode), std::move(newCode), mode, false, center};
}

// The tables the pass passed over.
std::vector<vendor_code::SkippedTable> passedOver(db::DataAccess& data, vendor_code::Gauge& gauge,
                                                  const TVendorCodeRequest& r) {
    // The list is lost if `renamePass` throws. A test that needs the tables passed over before an
    // error has to look at the form's notices instead.
    std::vector<vendor_code::SkippedTable> skipped;
    vendor_code::renamePass(data, gauge, r, skipped);
    return skipped;
}

TEST(PassesRename, NormalModeStopsAtTheFirstFailingTable) {
    // The CHECK on C_THREE refuses the new code Z, so the third of five statements fails and two
    // tables remain untried behind it.
    TestDatabase database({
        "CREATE TABLE A_ONE (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE B_TWO (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE C_THREE (PROVIDER_ID VARCHAR(10) CHECK (PROVIDER_ID <> 'Z'))",
        "CREATE TABLE D_FOUR (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE E_FIVE (PROVIDER_ID VARCHAR(10))",
    });
    for (const char* table : {"A_ONE", "B_TWO", "C_THREE", "D_FOUR", "E_FIVE"}) {
        database.run(std::string("INSERT INTO ") + table + " VALUES ('A')");
    }
    auto tool = database.open();
    RecordingGauge gauge;
    try {
        passedOver(*tool, gauge, request("A", "Z", TVendorCodeMode::Normal));
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test,
        // so the checks below do not run on a pass that went through.
        FAIL() << "the third table's statement did not fail";
    } catch (const db::DbError& e) {
        EXPECT_THAT(e.what(), HasSubstr("SQL Server Error: "));
    }
    // The gauge first jumps to its maximum, goes back to zero and then steps before each
    // statement. That is why it shows 3/5 although the third table failed: stepping afterwards
    // would have left it at 2/5.
    EXPECT_THAT(gauge.history, ElementsAre("5/5", "0/5", "1/5", "2/5", "3/5"));
    // There is no transaction around the whole pass. A_ONE and B_TWO keep the new code after the
    // failure, C_THREE keeps the old one, and D_FOUR and E_FIVE were not reached.
    EXPECT_EQ(
        column(database,
               "SELECT PROVIDER_ID FROM A_ONE UNION ALL SELECT PROVIDER_ID FROM B_TWO UNION ALL "
               "SELECT PROVIDER_ID FROM C_THREE UNION ALL SELECT PROVIDER_ID FROM D_FOUR UNION "
               "ALL SELECT PROVIDER_ID FROM E_FIVE"),
        "Z,Z,A,A,A");
}

TEST(PassesRename, EmptyListTouchesNeitherTablesNorGauge) {
    TestDatabase database({"CREATE TABLE GOODS (GOODS_ID VARCHAR(10))"});
    auto tool = database.open();
    RecordingGauge gauge;
    EXPECT_TRUE(passedOver(*tool, gauge, request("A", "Z", TVendorCodeMode::Merge)).empty());
    EXPECT_TRUE(gauge.history.empty());
    // 50 is what the untouched gauge holds. Together with the empty history it shows that an empty
    // list does not even reset the gauge to zero.
    EXPECT_EQ(gauge.Value(), 50);
}

// A table whose name only a delimited identifier reaches: unquoted, "goods"
// would resolve to GOODS, which would be renamed twice and "goods" never.
TEST(PassesRename, EveryListedTableIsUpdatedAsItself) {
    // The third name contains a quote, written doubled inside the delimited identifier: the table
    // is called odd "name. The pass has to double it again when it builds its statement. The extra
    // column N tells GOODS apart from its lower-case twin.
    TestDatabase database({
        "CREATE TABLE \"goods\" (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE GOODS (PROVIDER_ID VARCHAR(10), N INTEGER)",
        "CREATE TABLE \"odd \"\"name\" (PROVIDER_ID VARCHAR(10))",
        "INSERT INTO \"goods\" VALUES ('A')",
        "INSERT INTO GOODS VALUES ('A', 1)",
        "INSERT INTO \"odd \"\"name\" VALUES ('A')",
    });
    auto tool = database.open();
    RecordingGauge gauge;
    passedOver(*tool, gauge, request("A", "Z", TVendorCodeMode::Normal));
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM \"goods\""), "Z");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM GOODS"), "Z");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM \"odd \"\"name\""), "Z");
}

// Passes every call on and keeps each UPDATE as the passes described it.
class UpdateLog final : public db::ForwardingAccess {
public:
    using ForwardingAccess::ForwardingAccess;
    // Forwards first and records afterwards, so a statement that throws leaves no line in the log.
    // The logged updates are therefore the ones the server accepted.
    void executeUpdate(const db::Update& update) override {
        m_data.executeUpdate(update);
        // The order is pass, table, column set, column tested, value set, value tested, then the
        // text. The expected strings below rely on it, so a change here means rewriting them all.
        std::string line = update.pass + "|" + update.table + "|" + update.column + "|" +
                           update.condition + "|" + update.setValue + "|" + update.whereValue +
                           "|" + update.text;
        updates.push_back(line);
    }
    std::vector<std::string> updates;
};

// What each statement is, as the passes tell it, names the table and column its
// text updates and the codes it binds, in both modes and for names only quotes
// can write; the text is the one sent to the server all along.
TEST(PassesUpdates, SayWhatTheirTextDoes) {
    // The tables are empty, so the updates change no rows and the log alone is under test. One
    // table is named like a piece of an UPDATE, with SET and a question mark in it: code that took
    // the table or column out of the text instead of from the description would get it wrong. All
    // four tables of the fixed center statements have their column, so that none of them fails.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10), "
        "CENTER_PROVIDERID VARCHAR(10))",
        "CREATE TABLE \"goods\" (PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
        "CREATE TABLE \"A SET B = ?\" (PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
        "CREATE TABLE UPAY_TOTAL (CENTER_PROVIDERID VARCHAR(10))",
        "CREATE TABLE UPAY_SUB_TEMP (CENTER_PROVIDERID VARCHAR(10))",
        "CREATE TABLE UPAY_SUB (CENTER_PROVIDERID VARCHAR(10))",
    });
    auto tool = database.open();
    RecordingGauge gauge;
    std::vector<vendor_code::SkippedTable> skipped;
    {
        UpdateLog log(*tool);
        vendor_code::runPasses(log, gauge, {"A", "Z", TVendorCodeMode::Normal, true, true},
                               skipped);
        // Thirteen updates: three renames, two account attributions, four center updates from the
        // list and four fixed ones. The list is in name order, with capitals before small letters,
        // so goods comes last. Account attribution binds Z twice, because the rename has already
        // moved the rows and they are found under the new code. The center list leaves out
        // PROVIDER, which the first fixed statement then updates. Fixed statements write their
        // table names without quotes, which is how the log tells them from the listed ones.
        EXPECT_THAT(
            log.updates,
            ElementsAre(
                R"(rename|A SET B = ?|PROVIDER_ID|PROVIDER_ID|Z|A|UPDATE "A SET B = ?" SET PROVIDER_ID = ? WHERE PROVIDER_ID = ?)",
                R"(rename|PROVIDER|PROVIDER_ID|PROVIDER_ID|Z|A|UPDATE "PROVIDER" SET PROVIDER_ID = ? WHERE PROVIDER_ID = ?)",
                R"(rename|goods|PROVIDER_ID|PROVIDER_ID|Z|A|UPDATE "goods" SET PROVIDER_ID = ? WHERE PROVIDER_ID = ?)",
                R"(account-attribution|PROVIDER|PROVIDER_IDAC|PROVIDER_ID|Z|Z|UPDATE "PROVIDER" SET PROVIDER_IDAC = ? WHERE PROVIDER_ID = ?)",
                R"(account-attribution|goods|PROVIDER_IDAC|PROVIDER_ID|Z|Z|UPDATE "goods" SET PROVIDER_IDAC = ? WHERE PROVIDER_ID = ?)",
                R"(center-vendor|A SET B = ?|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "A SET B = ?" SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?)",
                R"(center-vendor|UPAY_SUB|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "UPAY_SUB" SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?)",
                R"(center-vendor|UPAY_SUB_TEMP|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "UPAY_SUB_TEMP" SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?)",
                R"(center-vendor|UPAY_TOTAL|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "UPAY_TOTAL" SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?)",
                "center-vendor|PROVIDER|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE PROVIDER "
                "SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?",
                "center-vendor|UPAY_TOTAL|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "
                "UPAY_TOTAL SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?",
                "center-vendor|UPAY_SUB_TEMP|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE "
                "UPAY_SUB_TEMP SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?",
                "center-vendor|UPAY_SUB|CENTER_PROVIDERID|CENTER_PROVIDERID|Z|A|UPDATE UPAY_SUB "
                "SET CENTER_PROVIDERID = ? WHERE CENTER_PROVIDERID = ?"));
    }
    {
        UpdateLog log(*tool);
        vendor_code::runPasses(log, gauge, {"B", "Y", TVendorCodeMode::Merge, true, false},
                               skipped);
        // In merge mode PROVIDER is missing from both the rename and the account attribution,
        // since the old and the new vendor each keep their own row. With the last option false
        // there is no center-vendor pass at all.
        EXPECT_THAT(
            log.updates,
            ElementsAre(
                R"(rename|A SET B = ?|PROVIDER_ID|PROVIDER_ID|Y|B|UPDATE "A SET B = ?" SET PROVIDER_ID = ? WHERE PROVIDER_ID = ?)",
                R"(rename|goods|PROVIDER_ID|PROVIDER_ID|Y|B|UPDATE "goods" SET PROVIDER_ID = ? WHERE PROVIDER_ID = ?)",
                R"(account-attribution|goods|PROVIDER_IDAC|PROVIDER_ID|Y|Y|UPDATE "goods" SET PROVIDER_IDAC = ? WHERE PROVIDER_ID = ?)"));
    }
    // Both runs append to the same list, so this one check covers normal and merge mode.
    EXPECT_TRUE(skipped.empty());
}

struct CodeCase {
    const char* name;
    const char* oldCode;
    const char* newCode;
    const char* after;  // the rows in order of K
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class PassesCodes : public testing::TestWithParam<CodeCase> {};

// Codes go in exactly as typed, bound, and match only themselves.
TEST_P(PassesCodes, MatchOnlyThemselves) {
    const CodeCase& c = GetParam();
    // The rows are chosen to catch a loose comparison: 500 would match 50% if it were a LIKE
    // pattern, the code with blanks would match A if it were trimmed, and an empty code sits next
    // to NULL.
    TestDatabase database(
        {"CREATE TABLE ORDERS (K INTEGER, PROVIDER_ID VARCHAR(10))",
         "INSERT INTO ORDERS VALUES (1, 'A')", "INSERT INTO ORDERS VALUES (2, ' A ')",
         "INSERT INTO ORDERS VALUES (3, 'a''b')", "INSERT INTO ORDERS VALUES (4, '50%')",
         "INSERT INTO ORDERS VALUES (5, '500')", "INSERT INTO ORDERS VALUES (6, '')",
         "INSERT INTO ORDERS VALUES (7, NULL)"});
    auto tool = database.open();
    RecordingGauge gauge;
    passedOver(*tool, gauge, request(c.oldCode, c.newCode, TVendorCodeMode::Normal));
    // The brackets make blanks and the empty code visible. COALESCE is needed because
    // concatenating NULL gives NULL: row 7 shows as [-], while the empty code in row 6 shows as
    // [].
    EXPECT_EQ(
        column(database, "SELECT '[' || COALESCE(PROVIDER_ID, '-') || ']' FROM ORDERS ORDER BY K"),
        c.after);
}

// Each case changes at most one of the seven rows. For EmptyOldCode that is row 6 alone, because
// NULL equals nothing in SQL, not even an empty code. CaseMatters matches no row, and that is no
// error: the update simply touches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassesCodes,
    testing::Values(CodeCase{"Plain", "A", "N", "[N],[ A ],[a'b],[50%],[500],[],[-]"},
                    CodeCase{"BlanksAroundOld", " A ", "N", "[A],[N],[a'b],[50%],[500],[],[-]"},
                    CodeCase{"BlanksAroundNew", "A", " N ", "[ N ],[ A ],[a'b],[50%],[500],[],[-]"},
                    CodeCase{"Quote", "a'b", "N'", "[A],[ A ],[N'],[50%],[500],[],[-]"},
                    CodeCase{"PercentIsNoWildcard", "50%", "N", "[A],[ A ],[a'b],[N],[500],[],[-]"},
                    CodeCase{"EmptyOldCode", "", "N", "[A],[ A ],[a'b],[50%],[500],[N],[-]"},
                    CodeCase{"CaseMatters", "a", "N", "[A],[ A ],[a'b],[50%],[500],[],[-]"}),
    [](const testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

TEST(PassesRename, MergeModeGuardPassesOverACollisionAndTheOperatorHearsOfIt) {
    // Moving A to B in PRICE would turn (A, g1) into (B, g1), which is already there. Row (A, g2)
    // would have fitted, which lets the test tell a statement undone as a whole from one that
    // stopped halfway.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, PROVIDER_NAME "
        "CHAR(12))",
        "INSERT INTO PROVIDER VALUES ('A', '甲')",
        "INSERT INTO PROVIDER VALUES ('B', '乙')",
        "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
        "INSERT INTO GOODS VALUES ('g1', 'A')",
        "CREATE TABLE PRICE (PROVIDER_ID VARCHAR(10) NOT NULL, GOODS_ID VARCHAR(5) NOT NULL, "
        "CONSTRAINT PK_PRICE PRIMARY KEY (PROVIDER_ID, GOODS_ID))",
        "INSERT INTO PRICE VALUES ('A', 'g1')",
        "INSERT INTO PRICE VALUES ('A', 'g2')",
        "INSERT INTO PRICE VALUES ('B', 'g1')",
        "CREATE TABLE RECEIVE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
        "INSERT INTO RECEIVE VALUES ('r1', 'A')",
    });
    auto tool = database.open();
    RecordingGauge gauge;
    std::vector<vendor_code::SkippedTable> skipped =
        passedOver(*tool, gauge, request("A", "B", TVendorCodeMode::Merge));

    // An ASSERT, because the lines below read the first element. The count of one also shows that
    // PROVIDER, left out on purpose in merge mode, is not reported as passed over.
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].name, "PRICE");
    EXPECT_EQ(skipped[0].column, "PROVIDER_ID");
    EXPECT_EQ(skipped[0].uniqueKey, "PK_PRICE");
    // The failing table is left whole (its statement is one transaction),
    // PROVIDER keeps both vendors, the tables around it are moved.
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID || GOODS_ID FROM PRICE ORDER BY 1"),
              "Ag1,Ag2,Bg1");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM PROVIDER ORDER BY 1"), "A,B");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM GOODS"), "B");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM RECEIVE"), "B");
    // In name order the tables are GOODS, PRICE, PROVIDER and RECEIVE. The gauge counts the
    // refused PRICE and the omitted PROVIDER too, so it still reaches its maximum.
    EXPECT_THAT(gauge.history, ElementsAre("4/4", "0/4", "1/4", "2/4", "3/4", "4/4"));
}

// A merge onto B, the password right, with the options given.
RecordingForm mergeForm(const TestDatabase& database, bool centerVendor = false) {
    ::setenv("XDG_CONFIG_HOME", database.dir().path().c_str(), 1);
    // Comes after the setenv, so that the password is kept under the test database's own
    // directory. The database has to outlive the form's use, since the click checks the password
    // there. The variable stays set for the rest of the process.
    vendor_code::merge_password::store("1234");
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "B";
    form.merge = true;
    form.password = "1234";
    form.centerVendor = centerVendor;
    return form;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // Text after the last line break becomes a line of its own, even when it is empty. A report
    // ending in a line break would thus give one entry more, and the exact comparisons would
    // notice it.
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

// Both codes exist, which makes moving A to B a merge. The tests pick these lines one by one
// because the database takes a single list of statements.
const char* const kProviderAB[] = {
    "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, PROVIDER_NAME "
    "CHAR(12))",
    "INSERT INTO PROVIDER VALUES ('A', NULL)",
    "INSERT INTO PROVIDER VALUES ('B', NULL)",
};

TEST(PassesMergeReport, SaysOfEachTableWhatItKeptAndWhy) {
    // Names delivered unpadded, so that UPAY_TOTAL gets its center statement
    // inside the guard, after its vendor code has moved.
    TestDatabase database({
        kProviderAB[0],
        kProviderAB[1],
        kProviderAB[2],
        "CREATE TABLE PRICE (PROVIDER_ID VARCHAR(10) NOT NULL, GOODS_ID VARCHAR(5) NOT NULL, "
        "CONSTRAINT PK_PRICE PRIMARY KEY (PROVIDER_ID, GOODS_ID))",
        "INSERT INTO PRICE VALUES ('A', 'g1')",
        "INSERT INTO PRICE VALUES ('B', 'g1')",
        "CREATE TABLE STOCK (PROVIDER_ID VARCHAR(10), CONSTRAINT CK_STOCK CHECK (PROVIDER_ID <> "
        "'B'))",
        "INSERT INTO STOCK VALUES ('A')",
        "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
        "VARCHAR(10), CONSTRAINT UQ_UPAY_CENTER UNIQUE (CENTER_PROVIDERID))",
        "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'A')",
        "INSERT INTO UPAY_TOTAL VALUES ('t2', 'Q', 'B')",
    });
    auto tool = database.open("Trim Char=True\n");
    RecordingForm form = mergeForm(database);
    vendor_code::VendorCodeMaintenance(*tool, form).updateClick();

    // The first notice says that the new code exists, the second is the report. ASSERT guards the
    // index below.
    ASSERT_EQ(form.notices.size(), 2u);
    // Three tables show three outcomes. PRICE and UPAY_TOTAL name the unique key that was hit,
    // while STOCK, refused by a CHECK, carries the server's message, of which just the beginning
    // is compared. UPAY_TOTAL stands under its own heading because its vendor code did move and
    // its center code did not.
    EXPECT_THAT(linesOf(form.notices[1]),
                ElementsAre("資料合併時下列資料表未能更新：", "廠商代號未移動：",
                            "  PRICE（與新廠商的資料重複，唯一鍵 PK_PRICE）",
                            testing::StartsWith("  STOCK（Operation violates CHECK constraint "
                                                "CK_STOCK"),
                            "中心廠編未移動（廠商代號已移動）：",
                            "  UPAY_TOTAL（與新廠商的資料重複，唯一鍵 UQ_UPAY_CENTER）"));
    // What the report says is what the tables hold.
    EXPECT_EQ(
        column(database, "SELECT PROVIDER_ID || CENTER_PROVIDERID FROM UPAY_TOTAL ORDER BY K"),
        "BA,QB");
    EXPECT_EQ(column(database, "SELECT PROVIDER_ID FROM STOCK"), "A");
}

// A table whose statement the lost connection left undecided may have moved
// or not: it is reported apart, never under "not moved".
TEST(PassesMergeReport, PutsTheTablesALostConnectionLeftUndecidedApart) {
    // The report is built here from hand-made entries, without a database or a dropped connection.
    // The last flag of an entry marks it as undecided.
    const std::string lost = "connection lost to database";
    // STOCK and UPAY_SUB differ in the column concerned yet share one heading, so their lines name
    // the column. The PRICE line needs no column, because its heading already says which code did
    // not move.
    EXPECT_THAT(
        linesOf(vendor_code::mergeReport({
            {"PRICE", "PROVIDER_ID", "PK_PRICE", "", false, false},
            {"STOCK", "PROVIDER_ID", "", lost, false, true},
            {"UPAY_SUB", "CENTER_PROVIDERID", "", lost, false, true},
        })),
        ElementsAre("資料合併時下列資料表未能更新：", "廠商代號未移動：",
                    "  PRICE（與新廠商的資料重複，唯一鍵 PK_PRICE）",
                    "連線中斷，無法確定是否已更新：", "  STOCK（PROVIDER_ID：" + lost + "）",
                    "  UPAY_SUB（CENTER_PROVIDERID：" + lost + "）"));
}

TEST(PassesMergeReport, ListsDozensOfTablesEveryOneByName) {
    std::vector<std::string> fixture(std::begin(kProviderAB), std::end(kProviderAB));
    for (int t = 1; t <= 30; ++t) {
        // Starting at 101 keeps the numbers three digits long, so that name order and number order
        // agree. Without that, PRICE_10 would sort before PRICE_2 and the positions checked below
        // would not hold.
        std::string table = "PRICE_" + std::to_string(100 + t);
        fixture.push_back("CREATE TABLE " + table + " (PROVIDER_ID VARCHAR(10) NOT NULL, " +
                          "CONSTRAINT PK_" + table + " PRIMARY KEY (PROVIDER_ID))");
        // One row for each code under a primary key on the code alone: moving A to B collides in
        // each of the thirty tables.
        fixture.push_back("INSERT INTO " + table + " VALUES ('A')");
        fixture.push_back("INSERT INTO " + table + " VALUES ('B')");
    }
    TestDatabase database(fixture);
    auto tool = database.open();
    RecordingForm form = mergeForm(database);
    vendor_code::VendorCodeMaintenance(*tool, form).updateClick();

    ASSERT_EQ(form.notices.size(), 2u);
    const std::vector<std::string> report = linesOf(form.notices[1]);
    // Two heading lines and thirty tables make 32, so the tables fill positions 2 to 31. An exact
    // count shows that the list is neither cut short nor summed up.
    ASSERT_EQ(report.size(), 32u);
    EXPECT_EQ(report[2], "  PRICE_101（與新廠商的資料重複，唯一鍵 PK_PRICE_101）");
    EXPECT_EQ(report[31], "  PRICE_130（與新廠商的資料重複，唯一鍵 PK_PRICE_130）");
}

TEST(PassesMergeReport, ComesBeforeTheErrorWhenTheRenamePassItselfFails) {
    // Unpadded names and the center option: PROVIDER gets its unguarded
    // center statement, which fails for want of the column, after PRICE
    // was passed over.
    TestDatabase database({
        kProviderAB[0],
        kProviderAB[1],
        kProviderAB[2],
        "CREATE TABLE PRICE (PROVIDER_ID VARCHAR(10) NOT NULL, CONSTRAINT PK_PRICE PRIMARY KEY "
        "(PROVIDER_ID))",
        "INSERT INTO PRICE VALUES ('A')",
        "INSERT INTO PRICE VALUES ('B')",
    });
    auto tool = database.open("Trim Char=True\n");
    RecordingForm form = mergeForm(database, true);
    // The form survives the exception, so its notices can still be read afterwards. PRICE sorts
    // before PROVIDER, which is why it has already been passed over when the error comes.
    EXPECT_THROW(vendor_code::VendorCodeMaintenance(*tool, form).updateClick(), db::DbError);
    // The operator sees the report although the click ends in an error. Otherwise the refusal in
    // PRICE would be lost behind the failure in PROVIDER.
    EXPECT_THAT(form.notices, ElementsAre(vendor_code::kNewCodeExists,
                                          "資料合併時下列資料表未能更新：\n廠商代號未移動：\n"
                                          "  PRICE（與新廠商的資料重複，唯一鍵 PK_PRICE）"));
}

TEST(PassesMergeReport, NamesATableAsTheCatalogueHoldsItNotInTheDataCodePage) {
    TestDatabase database({kProviderAB[0], kProviderAB[1], kProviderAB[2]});
    {
        // Made the way a shop's Chinese table name comes about: by a client
        // that speaks a character set, so the catalogue holds it as UTF-8.
        auto unicode = test_support::attachAsSysdba(database.path(), "masterkey", "UTF8");
        // The primary key on the code makes this table collide when A becomes B, which is what
        // brings its name into the report.
        unicode->executeImmediate(
            "CREATE TABLE \"進貨價格\" (PROVIDER_ID VARCHAR(10) NOT NULL, CONSTRAINT PK_ZH "
            "PRIMARY KEY (PROVIDER_ID))");
        unicode->execute("INSERT INTO \"進貨價格\" VALUES ('A')");
        unicode->execute("INSERT INTO \"進貨價格\" VALUES ('B')");
    }
    auto tool = database.open();
    RecordingForm form = mergeForm(database);
    vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
    // The table name has to come out as it was created. Decoding it with the code page used for
    // the data would garble it, because the catalogue holds other bytes for the same characters.
    EXPECT_THAT(form.notices, ElementsAre(vendor_code::kNewCodeExists,
                                          "資料合併時下列資料表未能更新：\n廠商代號未移動：\n"
                                          "  進貨價格（與新廠商的資料重複，唯一鍵 PK_ZH）"));
}

// With names delivered padded (as the connection delivers them) the
// untrimmed comparisons never match; delivered trimmed, they do.
struct CenterInRenameCase {
    const char* name;
    bool trimmedNames;
    // Mode and option work together: with trimmed names, normal mode needs the option before it
    // touches UPAY_TOTAL, while merge mode updates it either way and needs the option for
    // PROVIDER.
    TVendorCodeMode mode;
    bool centerOption;
    const char* providerCenter;  // PROVIDER's CENTER_PROVIDERID after the pass
    const char* upayCenter;      // UPAY_TOTAL's
};

void PrintTo(const CenterInRenameCase& c, std::ostream* os) { *os << c.name; }

class PassesCenterInRename : public testing::TestWithParam<CenterInRenameCase> {};

TEST_P(PassesCenterInRename, RunsOnlyForUnpaddedNames) {
    const CenterInRenameCase& c = GetParam();
    // The values show which column a statement went by. PROVIDER holds (A, X), so its center code
    // can change only through a match on PROVIDER_ID. UPAY_TOTAL holds (Q, A), so it can change
    // only through a match on CENTER_PROVIDERID. The renaming of PROVIDER_ID itself alters neither
    // result.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO PROVIDER VALUES ('A', 'X')",
        "CREATE TABLE UPAY_TOTAL (PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO UPAY_TOTAL VALUES ('Q', 'A')",
    });
    auto tool = database.open(c.trimmedNames ? "Trim Char=True\n" : "");
    RecordingGauge gauge;
    passedOver(*tool, gauge, request("A", "B", c.mode, c.centerOption));
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM PROVIDER"), c.providerCenter);
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM UPAY_TOTAL"), c.upayCenter);
}

// The padded cases have the option on and still expect X and A, the values inserted: padding alone
// keeps the statements from running. In TrimmedMergeWithOption PROVIDER changes from X to B, since
// merge mode leaves its row under code A, where the statement finds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassesCenterInRename,
    testing::Values(
        CenterInRenameCase{"PaddedNormal", false, TVendorCodeMode::Normal, true, "X", "A"},
        CenterInRenameCase{"PaddedMerge", false, TVendorCodeMode::Merge, true, "X", "A"},
        CenterInRenameCase{"TrimmedNormalWithOption", true, TVendorCodeMode::Normal, true, "X",
                           "B"},
        CenterInRenameCase{"TrimmedNormalWithoutOption", true, TVendorCodeMode::Normal, false, "X",
                           "A"},
        // Merge: PROVIDER's center code is set by its PROVIDER_ID.
        CenterInRenameCase{"TrimmedMergeWithOption", true, TVendorCodeMode::Merge, true, "B", "B"},
        CenterInRenameCase{"TrimmedMergeWithoutOption", true, TVendorCodeMode::Merge, false, "X",
                           "B"}),
    [](const testing::TestParamInfo<CenterInRenameCase>& p) { return std::string(p.param.name); });

struct EntryCase {
    const char* name;
    bool trimmedNames;
    TVendorCodeMode mode;
    const char* goodsAccount;     // GOODS.PROVIDER_IDAC afterwards
    const char* providerAccount;  // PROVIDER.PROVIDER_IDAC afterwards
    // The moves of the account pass alone, since the history is cleared after the rename. An empty
    // list means that the pass ended before it touched the gauge.
    std::vector<std::string> gaugeAfterRename;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class PassesAccountAttribution : public testing::TestWithParam<EntryCase> {};

// PROVIDER is the last table with PROVIDER_ID here, so the merge-mode
// entry test reads its name from the rename pass's list.
TEST_P(PassesAccountAttribution, EntryTestAndProviderSkip) {
    const EntryCase& c = GetParam();
    // GOODS starts under A and gets its account code only if the rename has moved it to B first.
    // PROVIDER is under B from the start, so the account pass would find its row in either mode,
    // and an account code still at A means that the table was left out.
    TestDatabase database({
        "CREATE TABLE GOODS (PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
        "INSERT INTO GOODS VALUES ('A', 'A')",
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
        "INSERT INTO PROVIDER VALUES ('B', 'A')",
    });
    auto tool = database.open(c.trimmedNames ? "Trim Char=True\n" : "");
    RecordingGauge gauge;
    TVendorCodeRequest r = request("A", "B", c.mode);
    // The rename has to run first and on the same data access, because the account pass's entry
    // test looks at the list it leaves there. A second connection would not show the effect.
    passedOver(*tool, gauge, r);
    gauge.history.clear();
    vendor_code::accountAttributionPass(*tool, gauge, r);
    EXPECT_EQ(column(database, "SELECT PROVIDER_IDAC FROM GOODS"), c.goodsAccount);
    EXPECT_EQ(column(database, "SELECT PROVIDER_IDAC FROM PROVIDER"), c.providerAccount);
    EXPECT_EQ(gauge.history, c.gaugeAfterRename);
}

const std::vector<std::string> kTwoTables = {"2/2", "0/2", "1/2", "2/2"};

// PaddedMerge shows two different comparisons. The entry test takes the name as delivered, so a
// padded PROVIDER does not end the pass, and GOODS becomes B. Leaving PROVIDER out inside the loop
// works despite the padding, so its account code stays A.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassesAccountAttribution,
    testing::Values(EntryCase{"PaddedNormal", false, TVendorCodeMode::Normal, "B", "B", kTwoTables},
                    // PROVIDER is passed over in merge mode but still counted.
                    EntryCase{"PaddedMerge", false, TVendorCodeMode::Merge, "B", "A", kTwoTables},
                    // Trimmed names: the last table read is PROVIDER, the pass ends at once.
                    EntryCase{"TrimmedMerge", true, TVendorCodeMode::Merge, "A", "A", {}},
                    EntryCase{"TrimmedNormal", true, TVendorCodeMode::Normal, "B", "B",
                              kTwoTables}),
    [](const testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

TEST(PassesAccountAttribution, MergeAfterAnEmptyRenameListRuns) {
    // Without a PROVIDER_ID column anywhere the rename list is empty, so there is no last table
    // whose name could end the account pass early.
    TestDatabase database({"CREATE TABLE LEDGER (PROVIDER_IDAC VARCHAR(10))"});
    auto tool = database.open();
    RecordingGauge gauge;
    TVendorCodeRequest r = request("A", "B", TVendorCodeMode::Merge);
    passedOver(*tool, gauge, r);
    // LEDGER lacks PROVIDER_ID: that the pass reached its statement shows it ran.
    EXPECT_THROW(vendor_code::accountAttributionPass(*tool, gauge, r), db::DbError);
    // The step to 1/1 comes before the statement, so it is recorded although the statement fails.
    // The rename added nothing, its list being empty, so the history needs no clearing here.
    EXPECT_THAT(gauge.history, ElementsAre("1/1", "0/1", "1/1"));
}

TEST(PassesCenterVendor, LoopSkipsProviderThenFixedTablesInOrder) {
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO PROVIDER VALUES ('P', 'A')",
        "CREATE TABLE STORE_MAP (CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO STORE_MAP VALUES ('A')",
        "CREATE TABLE UPAY_TOTAL (CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO UPAY_TOTAL VALUES ('A')",
        "CREATE TABLE UPAY_SUB (CENTER_PROVIDERID VARCHAR(10))",
        "INSERT INTO UPAY_SUB VALUES ('A')",
        // UPAY_SUB_TEMP lacks the column: its fixed statement fails, and the
        // one for UPAY_SUB after it never runs.
        "CREATE TABLE UPAY_SUB_TEMP (PROVIDER_ID VARCHAR(10))",
    });
    auto tool = database.open();
    RecordingGauge gauge;
    // The loop over the listed tables runs to its end first. Then come the fixed statements for
    // PROVIDER, UPAY_TOTAL, UPAY_SUB_TEMP and UPAY_SUB in that order, and the third one throws.
    EXPECT_THROW(
        vendor_code::centerVendorPass(*tool, gauge, request("A", "Z", TVendorCodeMode::Normal)),
        db::DbError);
    // Listed: PROVIDER, STORE_MAP, UPAY_SUB, UPAY_TOTAL; all four counted.
    EXPECT_THAT(gauge.history, ElementsAre("4/4", "0/4", "1/4", "2/4", "3/4", "4/4"));
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM PROVIDER"),
              "Z");  // first fixed statement
    // No fixed statement names STORE_MAP, so its new code can only come from the loop. That makes
    // it the table to watch in the merge run below.
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM STORE_MAP"), "Z");  // loop
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM UPAY_TOTAL"), "Z");
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM UPAY_SUB"),
              "Z");  // the loop got it first

    // Merge mode: no list, no gauge, fixed statements only.
    database.run("UPDATE STORE_MAP SET CENTER_PROVIDERID = 'A'");
    // Both tables go back to A, because the Z left by the first run would otherwise look like the
    // work of the second.
    database.run("UPDATE PROVIDER SET CENTER_PROVIDERID = 'A'");
    gauge.history.clear();
    EXPECT_THROW(
        vendor_code::centerVendorPass(*tool, gauge, request("A", "Z", TVendorCodeMode::Merge)),
        db::DbError);
    EXPECT_TRUE(gauge.history.empty());
    // The old code stays because merge mode skips the loop, whereas PROVIDER is updated again by
    // the first fixed statement before the third one throws.
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM STORE_MAP"), "A");
    EXPECT_EQ(column(database, "SELECT CENTER_PROVIDERID FROM PROVIDER"), "Z");
}

TEST(PassesCenterVendor, NoTableWithTheColumnStillRunsTheFixedStatements) {
    TestDatabase database({"CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10))"});
    auto tool = database.open();
    RecordingGauge gauge;
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        vendor_code::centerVendorPass(*tool, gauge, request("A", "Z", TVendorCodeMode::Normal));
        FAIL() << "PROVIDER has no CENTER_PROVIDERID";
    } catch (const db::DbError& e) {
        // The missing column in the message shows that a fixed statement reached the server
        // although the list was empty. Any other database error would not prove that.
        EXPECT_THAT(e.what(), HasSubstr("CENTER_PROVIDERID"));
    }
    // Only listed tables move the gauge. The fixed statements are not counted, so with an empty
    // list it is not touched.
    EXPECT_TRUE(gauge.history.empty());
}

}  // namespace
