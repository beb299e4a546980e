// The tool's own executable asked to end by a signal, as a desktop logging out
// or an administrator's kill asks it: it must end as closing its window ends
// it (exit code 0), whether or not the client library is loaded yet, with a
// dialog open, and in the middle of an update, where the statement in flight
// runs to its end and no further statement runs. An update cut short so
// exits with 3, and what the window would have told (the merge's report, the
// place the update stopped) goes to standard error, for the operator must
// finish it. The window is worked by the operator plugin
// (operator/OperatorPlugin.cpp) inside the tool's process.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/ServerShop.h"
#include "tests/reliability/ToolProcess.h"
#include "tests/support/Figures.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"

using reliability_test::ToolProcess;
using test_support::PrivateServer;
using test_support::Snapshot;
using test_support::TempDir;

namespace {

const QString kOldCodeUnknown = QStringLiteral("原廠商代號不存在目前資料中..!");
const QString kNewCodeExists = QStringLiteral("新廠商代號已存在於目前資料中..!");
const QString kCutShort = QStringLiteral("更新未完成");

// Through the embedded engine, on the demo database.
struct EmbeddedCase {
    const char* name;
    const char* steps;
    const char* before;  // the plugin's line after which the signal goes
    bool libraryLoaded;  // by then
    int signal;
    QStringList dialogs;  // every dialog the run shows
    QString told = {};    // on standard error, the dialog the signal closed; empty: none
};

void PrintTo(const EmbeddedCase& c, std::ostream* os) { *os << c.name; }

class Termination : public testing::TestWithParam<EmbeddedCase> {
protected:
    void SetUp() override {
        const std::string tool =
            std::filesystem::path(QUORLAN_TOOL_EXECUTABLE).parent_path() / "quorlan-demo-db";
        ASSERT_EQ(std::system((tool + " --database " + m_files.file("POS.FDB") + " --definitions " +
                               m_files.path() + " > /dev/null")
                                  .c_str()),
                  0);
    }
    TempDir m_files;
};

TEST_P(Termination, EndsAsAClosedWindowDoes) {
    const EmbeddedCase& c = GetParam();
    ToolProcess tool(m_files.file("dbxconnections.ini"), m_files.file("dbxdrivers.ini"));
    tool.start(QString::fromLatin1(c.steps));
    ASSERT_TRUE(tool.waitForLine(QString::fromUtf8(c.before)))
        << tool.lines().join('\n').toStdString();
    // The client library takes the signals over at its first attachment.
    EXPECT_EQ(tool.clientLibraryLoaded(), c.libraryLoaded);

    tool.signal(c.signal);
    tool.expectEndsWithin(5);
    EXPECT_EQ(tool.dialogs(), c.dialogs);
    // Idle, or in the old code's lookup: no update was cut short.
    EXPECT_FALSE(tool.standardError().contains(kCutShort)) << tool.standardError().toStdString();
    if (!c.told.isEmpty()) {
        EXPECT_TRUE(tool.standardError().contains(c.told)) << tool.standardError().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Termination,
    testing::Values(
        EmbeddedCase{"TermBeforeTheDatabaseIsOpen", "", "ready", false, SIGTERM, {}},
        EmbeddedCase{"IntBeforeTheDatabaseIsOpen", "", "ready", false, SIGINT, {}},
        EmbeddedCase{
            "TermOnceTheDatabaseIsOpen", "old=A001;tab", "name 統一企業", true, SIGTERM, {}},
        EmbeddedCase{"IntOnceTheDatabaseIsOpen", "old=A001;tab", "name 統一企業", true, SIGINT, {}},
        EmbeddedCase{"TermWithANoticeOpen",
                     "old=NOPE;tab",
                     "modal",
                     true,
                     SIGTERM,
                     {QStringLiteral("modal ") + kOldCodeUnknown},
                     kOldCodeUnknown}),
    [](const testing::TestParamInfo<EmbeddedCase>& p) { return std::string(p.param.name); });

// Through the real server, in the middle of an update: another transaction
// holds C_THREE's row of vendor A, and the tool's statement waits for it
// (WaitOnLocks=True). The signal comes while it waits; then the other
// transaction rolls back.
struct UpdateCase {
    const char* name;
    std::vector<std::string> extraFixture;
    const char* steps;
    std::string newCode;
    const char* mergePassword;  // stored in the tool's settings, or nullptr
    QStringList dialogs;        // every dialog the run shows
    QStringList told;           // on standard error, in this order
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

// The last table whose statement ran is the one that waited; the option's pass never started.
const QString kWhereStopped = QStringLiteral(
    "更新未完成：程式在更新途中被結束。\n"
    "停在「廠商代號異動」：最後完成的資料表是 C_THREE，之後的資料表未處理。\n"
    "未執行的步驟：帳款歸屬異動");

class TerminationInTheMiddleOfAnUpdate : public testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override {
        if (auto why = PrivateServer::unavailable()) GTEST_SKIP() << *why;
    }
};

TEST_P(TerminationInTheMiddleOfAnUpdate, AfterTheStatementInFlight) {
    const UpdateCase& c = GetParam();
    reliability_test::ServerShop shop(c.extraFixture);
    const Snapshot before = shop.rows();
    const std::string settings =
        c.mergePassword != nullptr
            ? "[Quorlan]\nMergePassword=" + vendor_code::merge_password::hash(c.mergePassword) +
                  "\n"
            : "";
    ToolProcess tool(shop.writeDefinitions(), shop.driverFile(), settings);
    test_support::OtherTransaction other(shop.path(),
                                         "UPDATE C_THREE SET PROVIDER_ID = 'A' WHERE K = 'a'",
                                         shop.server().password());

    auto monitor = test_support::attachAsSysdba(shop.path(), shop.server().password());
    const auto toolAttachments = [&] {
        return monitor
            ->query("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                    std::to_string(tool.pid()))
            .data.at(0)
            .at(0)
            .value_or("?");
    };

    tool.start(QString::fromLatin1(c.steps));
    ASSERT_TRUE(tool.waitForLine(QStringLiteral("start ok")))
        << tool.lines().join('\n').toStdString();
    ASSERT_TRUE(other.waitUntilWaitedFor("C_THREE")) << tool.lines().join('\n').toStdString();
    EXPECT_EQ(toolAttachments(), "1");

    tool.signal(SIGTERM);
    // The statement in flight is not cut short: the tool waits with it.
    EXPECT_FALSE(tool.process().waitForFinished(1000)) << "ended under the statement in flight";
    other.rollBack();
    tool.expectEndsWithin(5, 3);
    EXPECT_EQ(tool.dialogs(), c.dialogs);
    const QString told = tool.standardError();
    qsizetype from = 0;
    for (const QString& part : c.told) {
        const qsizetype at = told.indexOf(part, from);
        EXPECT_GE(at, 0) << "not told, or out of order: " << part.toStdString() << "\nin:\n"
                         << told.toStdString();
        if (at >= 0) from = at + part.size();
    }
    EXPECT_EQ(toolAttachments(), "0");

    // Every table up to the one in flight moved to the new code, none after it.
    Snapshot expected = before;
    for (const char* table : {"A_ONE a", "B_TWO a", "C_THREE a"})
        expected[table]["PROVIDER_ID"] = c.newCode;
    test_support::expectRows(expected, shop.rows(), "after the signal");
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminationInTheMiddleOfAnUpdate,
    testing::Values(UpdateCase{"Rename",
                               {},
                               "old=A;new=Z;tick=bsSkinCheckRadioBox1;ok",
                               "Z",
                               nullptr,
                               {},
                               {kWhereStopped}},
                    // A_KEYED, first in the catalogue's order, cannot take B under
                    // its key: the merge passes over it and would say so at the end.
                    UpdateCase{"Merge",
                               {"CREATE TABLE A_KEYED (K VARCHAR(5), PROVIDER_ID VARCHAR(10) "
                                "NOT NULL UNIQUE)",
                                "INSERT INTO A_KEYED VALUES ('a', 'A')",
                                "INSERT INTO A_KEYED VALUES ('b', 'B')"},
                               "merge=4821;old=A;new=B;tick=bsSkinCheckRadioBox1;ok;accept",
                               "B",
                               "4821",
                               {QStringLiteral("modal ") + kNewCodeExists},
                               {QStringLiteral("資料合併時下列資料表未能更新："),
                                QStringLiteral("A_KEYED"), kWhereStopped}}),
    [](const testing::TestParamInfo<UpdateCase>& p) { return std::string(p.param.name); });

}  // namespace
