#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "db/DbError.h"
#include "db/UserSettings.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A small shop: three vendors, and the vendor columns spread the way the
// passes care about. Every table has a key K so rows can be told apart
// after their codes moved.
const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, "
    "PROVIDER_NAME CHAR(12), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p3', 'C', '丙廠商', NULL)",
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'A')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'A')",
    "INSERT INTO GOODS VALUES ('g3', 'C', 'C')",
    "CREATE TABLE STORE_MAP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO STORE_MAP VALUES ('s1', 'C', 'A')",
    "INSERT INTO STORE_MAP VALUES ('s2', 'A', 'C')",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('t2', 'C', 'A')",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO UPAY_SUB VALUES ('u1', 'A', 'A')",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('v1', 'C', 'A')",
};

using test_support::plus;
using test_support::Row;
using test_support::setting;
using test_support::Snapshot;
using test_support::with;

Snapshot snapshot(const TestDatabase& database) { return database.vendorSnapshot(); }

// The merge password lives in the user's settings; each test has its own.
class UpdateProcedure : public testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1); }

    void run(RecordingForm& form) {
        vendor_code::VendorCodeMaintenance(*m_tool, form).updateClick();
    }

    TempDir m_home;
    TestDatabase m_database{kShop};
    std::unique_ptr<db::Database> m_tool = m_database.open();
    const Snapshot m_before = snapshot(m_database);
};

struct OutcomeCase {
    const char* name;
    const char* newCode;  // B exists: merge
    bool accountAttribution;
    bool centerVendor;
    Snapshot changes;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class UpdateProcedureOutcome : public UpdateProcedure,
                               public testing::WithParamInterface<OutcomeCase> {};

TEST_P(UpdateProcedureOutcome, MovesExactlyTheRowsOfItsModeAndOptions) {
    const OutcomeCase& c = GetParam();
    vendor_code::merge_password::store("4821");
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = c.newCode;
    form.merge = true;
    form.password = "4821";
    form.accountAttribution = c.accountAttribution;
    form.centerVendor = c.centerVendor;

    run(form);

    EXPECT_EQ(snapshot(m_database), with(m_before, c.changes));
    const bool merging = std::string(c.newCode) == "B";
    EXPECT_EQ(form.notices, merging ? std::vector<std::string>{vendor_code::kNewCodeExists}
                                    : std::vector<std::string>{});
    EXPECT_TRUE(form.warnings.empty());
}

const Snapshot kRenamedToZ =
    setting("PROVIDER_ID", "Z",
            {"PROVIDER p1", "GOODS g1", "STORE_MAP s2", "UPAY_TOTAL t1", "UPAY_SUB u1"});
const Snapshot kMergedIntoB =
    setting("PROVIDER_ID", "B", {"GOODS g1", "STORE_MAP s2", "UPAY_TOTAL t1", "UPAY_SUB u1"});
// What the center vendor pass of a normal rename moves to the new code Z.
const Snapshot kCenterToZ = setting("CENTER_PROVIDERID", "Z",
                                    {"PROVIDER p1", "PROVIDER p2", "STORE_MAP s1", "UPAY_TOTAL t1",
                                     "UPAY_TOTAL t2", "UPAY_SUB u1", "UPAY_SUB_TEMP v1"});

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateProcedureOutcome,
    testing::Values(
        OutcomeCase{"NormalRenameOnly", "Z", false, false, kRenamedToZ},
        // The account column follows PROVIDER_ID; g2's IDAC is the old code
        // under another vendor and stays.
        OutcomeCase{"NormalAccountAttribution", "Z", true, false,
                    plus(kRenamedToZ, setting("PROVIDER_IDAC", "Z", {"GOODS g1"}))},
        // The loop passes PROVIDER over; the first fixed statement moves it.
        OutcomeCase{"NormalCenterVendor", "Z", false, true, plus(kRenamedToZ, kCenterToZ)},
        OutcomeCase{
            "NormalBoth", "Z", true, true,
            plus(plus(kRenamedToZ, setting("PROVIDER_IDAC", "Z", {"GOODS g1"})), kCenterToZ)},
        // PROVIDER keeps the old vendor's row beside B's.
        OutcomeCase{"MergeRenameOnly", "B", false, false, kMergedIntoB},
        // Rows that were B's before the merge get B as account vendor too.
        OutcomeCase{"MergeAccountAttribution", "B", true, false,
                    plus(kMergedIntoB, setting("PROVIDER_IDAC", "B", {"GOODS g1", "GOODS g2"}))},
        // Merge mode moves the center code of the four fixed tables only.
        OutcomeCase{
            "MergeCenterVendor", "B", false, true,
            plus(kMergedIntoB, setting("CENTER_PROVIDERID", "B",
                                       {"PROVIDER p1", "PROVIDER p2", "UPAY_TOTAL t1",
                                        "UPAY_TOTAL t2", "UPAY_SUB u1", "UPAY_SUB_TEMP v1"}))}),
    [](const testing::TestParamInfo<OutcomeCase>& p) { return std::string(p.param.name); });

const std::vector<std::string> kExists = {vendor_code::kNewCodeExists};

// What a run with both options leaves: the rows, the notices, and the
// failure's text when one ended it.
struct RunResult {
    Snapshot rows;
    std::vector<std::string> notices;
    std::string failure;
};

RunResult runWithBothOptions(const std::vector<std::string>& fixture, int databaseDialect,
                             int connectionDialect, const char* newCode) {
    TestDatabase database(fixture, databaseDialect);
    auto tool = database.open("SQLDialect=" + std::to_string(connectionDialect) + "\n");
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = newCode;
    form.merge = true;
    form.password = "4821";
    form.accountAttribution = true;
    form.centerVendor = true;
    RunResult result;
    try {
        vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
    } catch (const db::DbError& e) {
        result.failure = e.what();
    }
    result.rows = snapshot(database);
    result.notices = form.notices;
    return result;
}

// Dialect 1 reads a double-quoted name as a string and dialect 2 refuses
// it: every statement that names a listed table must still reach it there,
// and move what it moves under dialect 3, in both modes with both options.
struct DialectCase {
    const char* name;
    int databaseDialect;
    int connectionDialect;
};

void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

class UpdateProcedureOlderDialect : public testing::TestWithParam<DialectCase> {};

TEST_P(UpdateProcedureOlderDialect, MovesWhatDialect3Moves) {
    const DialectCase& c = GetParam();
    TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    vendor_code::merge_password::store("4821");
    for (const char* newCode : {"Z", "B"}) {
        const RunResult older =
            runWithBothOptions(kShop, c.databaseDialect, c.connectionDialect, newCode);
        const RunResult dialect3 = runWithBothOptions(kShop, 3, 3, newCode);
        EXPECT_EQ(older.failure, "") << "new code " << newCode;
        // A merge that passed over every table would report them all.
        EXPECT_EQ(older.notices, dialect3.notices) << "new code " << newCode;
        EXPECT_EQ(older.rows, dialect3.rows) << "new code " << newCode;
        EXPECT_NE(older.rows, snapshot(TestDatabase(kShop))) << "new code " << newCode;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateProcedureOlderDialect,
                         testing::Values(DialectCase{"Dialect1Database", 1, 1},
                                         DialectCase{"Dialect1Connection", 3, 1},
                                         DialectCase{"Dialect2Connection", 3, 2}),
                         [](const testing::TestParamInfo<DialectCase>& p) {
                             return std::string(p.param.name);
                         });

// Written bare, a name that needs double quotes names another table or
// none: lower_t would update LOWER_T twice and itself never. Under dialects
// 1 and 2 such a run changes nothing and says which table and why; dialect
// 3 reaches every table.
struct UnwritableCase {
    const char* name;
    std::vector<std::string> extraFixture;
    const char* newCode;  // B exists: merge
    std::string told;     // the failure for dialect N ("%d"); empty: runs as under dialect 3
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UpdateProcedureUnwritableName : public testing::TestWithParam<UnwritableCase> {};

std::string forDialect(std::string text, int dialect) {
    if (std::size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(dialect));
    return text;
}

const std::vector<std::string> kLowerBesideUpper = {
    "CREATE TABLE \"lower_t\" (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "INSERT INTO \"lower_t\" VALUES ('l1', 'A')",
    "CREATE TABLE LOWER_T (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "INSERT INTO LOWER_T VALUES ('L1', 'A')"};
const std::vector<std::string> kBlankInside = {
    "CREATE TABLE \"TWO WORDS\" (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "INSERT INTO \"TWO WORDS\" VALUES ('w1', 'A')"};
// Listed by the center vendor pass in normal mode only.
const std::vector<std::string> kCenterColumnOnly = {
    "CREATE TABLE \"center only\" (K VARCHAR(5), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO \"center only\" VALUES ('c1', 'A')"};

const std::string kLowerTold =
    "Unable to name the table \"lower_t\" under SQL dialect %d: without double quotes it would "
    "be LOWER_T, and only dialect 3 takes names in double quotes. Nothing was changed.";
const std::string kBlankTold =
    "Unable to name the table \"TWO WORDS\" under SQL dialect %d: a name with a blank needs "
    "double quotes, and only dialect 3 takes names in double quotes. Nothing was changed.";

TEST_P(UpdateProcedureUnwritableName, ChangesNothingAndSaysWhy) {
    const UnwritableCase& c = GetParam();
    TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    vendor_code::merge_password::store("4821");
    std::vector<std::string> fixture = kShop;
    fixture.insert(fixture.end(), c.extraFixture.begin(), c.extraFixture.end());
    const Snapshot before = snapshot(TestDatabase(fixture));

    const RunResult dialect3 = runWithBothOptions(fixture, 3, 3, c.newCode);
    ASSERT_EQ(dialect3.failure, "");
    // Dialect 3 reaches each table under its own name.
    for (const auto& [row, values] : dialect3.rows) {
        if (row.rfind("lower_t ", 0) == 0 || row.rfind("LOWER_T ", 0) == 0 ||
            row.rfind("TWO WORDS ", 0) == 0) {
            EXPECT_EQ(values, (Row{{"PROVIDER_ID", c.newCode}})) << row;
        }
    }

    for (int dialect : {1, 2}) {
        const RunResult older = runWithBothOptions(fixture, 3, dialect, c.newCode);
        if (c.told.empty()) {
            EXPECT_EQ(older.failure, "") << "dialect " << dialect;
            EXPECT_EQ(older.rows, dialect3.rows) << "dialect " << dialect;
            continue;
        }
        EXPECT_EQ(older.failure, forDialect(c.told, dialect)) << "dialect " << dialect;
        EXPECT_EQ(older.rows, before) << "dialect " << dialect;
        // No merge report: nothing was passed over, nothing ran.
        EXPECT_EQ(older.notices,
                  std::string(c.newCode) == "B" ? kExists : std::vector<std::string>{})
            << "dialect " << dialect;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateProcedureUnwritableName,
    testing::Values(
        UnwritableCase{"LowerCaseBesideUpperNormal", kLowerBesideUpper, "Z", kLowerTold},
        UnwritableCase{"LowerCaseBesideUpperMerge", kLowerBesideUpper, "B", kLowerTold},
        UnwritableCase{"BlankInsideNormal", kBlankInside, "Z", kBlankTold},
        UnwritableCase{"BlankInsideMerge", kBlankInside, "B", kBlankTold},
        UnwritableCase{"ReservedWord",
                       {"CREATE TABLE \"ORDER\" (K VARCHAR(5), PROVIDER_ID VARCHAR(10))"},
                       "Z",
                       "Unable to name the table \"ORDER\" under SQL dialect %d: ORDER is a "
                       "reserved word and needs double quotes, and only dialect 3 takes names in "
                       "double quotes. Nothing was changed."},
        // Listed by the last pass only: refused before the first one runs.
        UnwritableCase{"CenterColumnOnlyNormal", kCenterColumnOnly, "Z",
                       "Unable to name the table \"center only\" under SQL dialect %d: a name "
                       "with a blank needs double quotes, and only dialect 3 takes names in "
                       "double quotes. Nothing was changed."},
        // A merge moves the center vendor code of the four fixed tables only: the
        // name is never written, and the run is that of dialect 3.
        UnwritableCase{"CenterColumnOnlyMerge", kCenterColumnOnly, "B", ""}),
    [](const testing::TestParamInfo<UnwritableCase>& p) { return std::string(p.param.name); });

// Where an update cut short stopped, for the operator who finishes it: the
// running pass is not among those not run, and before the first pass
// nothing has changed.
struct StoppedCase {
    const char* name;
    vendor_code::PassProgress progress;
    std::string text;
};

void PrintTo(const StoppedCase& c, std::ostream* os) { *os << c.name; }

class UpdateProcedureWhereStopped : public testing::TestWithParam<StoppedCase> {};

TEST_P(UpdateProcedureWhereStopped, NamesThePassTheTableAndThePassesNotRun) {
    EXPECT_EQ(vendor_code::whereStopped(GetParam().progress), GetParam().text);
}

using vendor_code::Pass;

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateProcedureWhereStopped,
    testing::Values(
        StoppedCase{"BeforeTheFirstPass",
                    {{Pass::Rename, Pass::CenterVendor}, 0, ""},
                    "更新未完成：程式在更新途中被結束。\n停在第一個步驟之前，資料庫沒有任何更改。\n"
                    "未執行的步驟：廠商代號異動、中心廠編異動"},
        StoppedCase{"InTheFirstPass",
                    {{Pass::Rename, Pass::AccountAttribution, Pass::CenterVendor}, 1, "GOODS"},
                    "更新未完成：程式在更新途中被結束。\n停在「廠商代號異動」：最後完成的資料表是 "
                    "GOODS，之後的資料表未處理。\n未執行的步驟：帳款歸屬異動、中心廠編異動"},
        StoppedCase{"BeforeTheFirstTableOfTheLastPass",
                    {{Pass::Rename, Pass::AccountAttribution}, 2, ""},
                    "更新未完成：程式在更新途中被結束。\n停在「帳款歸屬異動」：第一個資料表之前。\n"
                    "未執行的步驟：無"}),
    [](const testing::TestParamInfo<StoppedCase>& p) { return std::string(p.param.name); });

TEST_F(UpdateProcedure, GaugeCountsEveryListedTableOfEachPass) {
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "Z";
    form.accountAttribution = true;
    form.centerVendor = true;
    run(form);
    // Six tables have PROVIDER_ID, one PROVIDER_IDAC, five CENTER_PROVIDERID;
    // a new maximum below the value pulls the value down with it.
    EXPECT_THAT(form.gauge.history,
                ElementsAre("6/6", "0/6", "1/6", "2/6", "3/6", "4/6", "5/6", "6/6",  // rename
                            "1/1", "0/1", "1/1",  // account attribution
                            "1/5", "0/5", "1/5", "2/5", "3/5", "4/5", "5/5"));  // center vendor
}

struct RefusalCase {
    const char* name;
    const char* newCode;
    bool merge;
    const char* password;  // the stored one is "4821"
    std::vector<std::string> notices;
    std::vector<std::string> warnings;
    bool silentAbort;
    const char* newCodeAfter;
    int focusMoves;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UpdateProcedureRefusal : public UpdateProcedure,
                               public testing::WithParamInterface<RefusalCase> {};

TEST_P(UpdateProcedureRefusal, EndsAsToldAndChangesNothing) {
    const RefusalCase& c = GetParam();
    vendor_code::merge_password::store("4821");
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = c.newCode;
    form.merge = c.merge;
    form.password = c.password;
    form.centerVendor = true;
    form.accountAttribution = true;

    bool aborted = false;
    try {
        run(form);
    } catch (const vendor_code::ESilentAbort&) {
        aborted = true;
    }
    EXPECT_EQ(aborted, c.silentAbort);
    EXPECT_EQ(form.notices, c.notices);
    EXPECT_EQ(form.warnings, c.warnings);
    EXPECT_EQ(form.newCode, c.newCodeAfter);
    EXPECT_EQ(form.oldCode, "A");
    EXPECT_EQ(form.password, c.password);
    EXPECT_EQ(form.focusMoves, c.focusMoves);
    EXPECT_TRUE(form.gauge.history.empty());
    EXPECT_EQ(snapshot(m_database), m_before);
}

const std::vector<std::string> kBlank = {vendor_code::kNewCodeBlank};
const std::vector<std::string> kWrong = {vendor_code::kPasswordError};

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateProcedureRefusal,
    testing::Values(
        RefusalCase{"EmptyNewCode", "", false, "", kBlank, {}, true, "", 0},
        RefusalCase{"BlanksOnly", "   ", true, "4821", kBlank, {}, true, "   ", 0},
        RefusalCase{
            "ControlCharactersOnly", "\t\r\n \x01", false, "", kBlank, {}, true, "\t\r\n \x01", 0},
        RefusalCase{"ExistsWithoutMerge", "B", false, "4821", kExists, {}, true, "", 1},
        RefusalCase{"ExistsEmptyPassword", "B", true, "", kExists, kWrong, false, "B", 0},
        RefusalCase{"PasswordWithBlankAfter", "B", true, "4821 ", kExists, kWrong, false, "B", 0},
        RefusalCase{"PasswordWithBlankBefore", "B", true, " 4821", kExists, kWrong, false, "B", 0},
        RefusalCase{"PasswordPrefix", "B", true, "482", kExists, kWrong, false, "B", 0}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST_F(UpdateProcedure, BlankNewCodeNeverReachesTheDatabase) {
    RecordingForm form;
    form.newCode = " ";
    EXPECT_THROW(run(form), vendor_code::ESilentAbort);
    EXPECT_FALSE(m_tool->SQLConnection1->connected());
}

TEST_F(UpdateProcedure, WithoutAPasswordSettingEveryPasswordIsWrong) {
    for (const char* typed : {"", "4821", "0000"}) {
        RecordingForm form;
        form.oldCode = "A";
        form.newCode = "B";
        form.merge = true;
        form.password = typed;
        run(form);
        EXPECT_EQ(form.warnings, kWrong) << typed;
    }
    EXPECT_EQ(snapshot(m_database), m_before);
}

TEST_F(UpdateProcedure, NewCodeNotExistingIgnoresMergeAndPassword) {
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "Z";
    form.merge = true;
    form.password = "anything";
    run(form);
    EXPECT_TRUE(form.notices.empty());
    EXPECT_TRUE(form.warnings.empty());
    EXPECT_EQ(snapshot(m_database), with(m_before, kRenamedToZ));
}

// The password's hash is worked out while the new code is looked up; what counts is still the
// password as it stands once the "exists" notice is closed.
TEST_F(UpdateProcedure, PasswordChangedWhileTheNoticeShowsIsTheOneChecked) {
    vendor_code::merge_password::store("4821");
    for (auto [before, after, merged] :
         {std::tuple{"0000", "4821", true}, std::tuple{"4821", "0000", false}}) {
        RecordingForm form;
        form.oldCode = "C";
        form.newCode = "B";
        form.merge = true;
        form.password = before;
        form.whileNoticeShows = [after = std::string(after)](RecordingForm& f) {
            f.password = after;
        };
        run(form);
        EXPECT_EQ(form.warnings.empty(), merged) << before << " then " << after;
    }
}

TEST_F(UpdateProcedure, PasswordIsComparedWholeWithCase) {
    vendor_code::merge_password::store("Ab12");
    for (auto [typed, right] :
         {std::pair{"ab12", false}, std::pair{"AB12", false}, std::pair{"Ab12", true}}) {
        RecordingForm form;
        form.oldCode = "C";
        form.newCode = "B";
        form.merge = true;
        form.password = typed;
        run(form);
        EXPECT_EQ(form.warnings.empty(), right) << typed;
    }
    // The stored setting is a salted hash, not the password.
    std::optional<std::string> stored = db::user_settings::value("Quorlan", "MergePassword");
    ASSERT_TRUE(stored.has_value());
    EXPECT_THAT(*stored, testing::Not(HasSubstr("Ab12")));
    EXPECT_THAT(*stored, testing::StartsWith("$argon2"));
}

}  // namespace
