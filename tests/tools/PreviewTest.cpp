#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CodePage.h"
#include "DbError.h"
#include "MergePassword.h"
#include "OtherTransaction.h"
#include "Preview.h"
#include "PreviewAccess.h"
#include "PreviewFixture.h"
#include "PreviewShop.h"
#include "PrivateServer.h"
#include "RecordingForm.h"
#include "VendorCodeMaintenance.h"

using preview_testing::Engine;
using preview_testing::kShop;
using preview_testing::PreviewShop;

namespace preview_testing {

void PrintTo(Engine engine, std::ostream* os) {
    *os << (engine == Engine::Embedded ? "embedded" : "server");
}

}  // namespace preview_testing

namespace {

// One statement as seen from outside: what it set, and the rows it changed
// or the failure it met.
struct Seen {
    std::string table;
    std::string column;
    std::optional<std::int64_t> rows;
    std::optional<std::string> error;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.table << "." << s.column << " "
        << (s.rows ? std::to_string(*s.rows) + " rows" : "fails: " + s.error.value_or("?"));
}

// The real run's database, counting each UPDATE's changed rows as the
// difference between the whole database before and after it, read through
// an attachment of the test's own.
class CountingAccess final : public db::DataAccess {
public:
    CountingAccess(db::DataAccess& data, db::FbAttachment& look) : m_data(data), m_look(look) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        return m_data.OpenResultSet(statement, params);
    }
    db::ClientDataSet& resultSet() override { return m_data.resultSet(); }
    void checkParams(const db::Params& params) const override { m_data.checkParams(params); }
    std::string tableIdentifier(std::string_view name) const override {
        return m_data.tableIdentifier(name);
    }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override {
        auto [table, column] = preview::updatedTableAndColumn(statement);
        Seen seen{m_cp950.decode(preview::identifierName(table)), column, {}, {}};
        const reliability::Snapshot before = reliability::snapshot(m_look);
        try {
            m_data.ExecuteCommand(statement, params);
        } catch (const std::exception& e) {
            seen.error = e.what();
            statements.push_back(seen);
            throw;
        }
        const reliability::Snapshot after = reliability::snapshot(m_look);
        std::int64_t changed = 0;
        for (const auto& [key, row] : after) {
            if (before.at(key) != row) ++changed;
        }
        seen.rows = changed;
        statements.push_back(seen);
    }

    std::vector<Seen> statements;

private:
    db::DataAccess& m_data;
    db::FbAttachment& m_look;
    const db::CodePage m_cp950{"CP950"};
};

struct RunCase {
    const char* name;
    const char* newCode;
    bool accountAttribution;
    bool centerVendor;
    int exitStatus;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<std::tuple<RunCase, Engine>>& info) {
    const auto& [c, engine] = info.param;
    return std::string(c.name) + (engine == Engine::Embedded ? "_Embedded" : "_Server");
}

class SameAsRealRun : public testing::TestWithParam<std::tuple<RunCase, Engine>> {
protected:
    void SetUp() override {
        if (auto why = PreviewShop::unavailable(std::get<Engine>(GetParam()))) GTEST_SKIP() << *why;
    }
};

// Each outcome of the update procedure with the options, on two databases
// made alike: the preview on one, the real run on the other. The preview's
// statements, counts and failures must be the real run's, and its database
// must end as it began.
TEST_P(SameAsRealRun, CountsEveryStatementAsTheRealRunChangesItAndChangesNothing) {
    const auto& [c, engine] = GetParam();
    const PreviewShop previewed(engine, kShop);
    const PreviewShop changed(engine, kShop);
    ::setenv("XDG_CONFIG_HOME", changed.settingsHome().c_str(), 1);
    vendor_code::merge_password::store("4821");
    const preview::PreviewForm::Ticks ticks{true, c.accountAttribution, c.centerVendor};

    const reliability::Snapshot before = previewed.rows();
    ASSERT_EQ(before, changed.rows());
    preview::Outcome outcome;
    {
        auto tool = previewed.tool(5);
        stand_in::RecordingGauge gauge;
        const db::CodePage cp950("CP950");
        outcome = preview::run(*tool, gauge, "A", c.newCode, ticks,
                               [&](const std::string& bytes) { return cp950.decode(bytes); });
    }
    reliability::expectRows(before, previewed.rows(), "the previewed database");

    auto look = changed.attach();
    auto tool = changed.tool();
    CountingAccess counting(*tool, *look);
    stand_in::RecordingForm form;
    form.oldCode = "A";
    form.newCode = c.newCode;
    form.merge = true;
    form.password = "4821";
    form.accountAttribution = c.accountAttribution;
    form.centerVendor = c.centerVendor;
    std::optional<std::string> realStop;
    try {
        vendor_code::VendorCodeMaintenance(counting, form).updateClick();
    } catch (const std::exception& e) {
        realStop = e.what();
    }

    std::vector<Seen> previewedStatements;
    for (const preview::StatementRecord& s : outcome.statements)
        previewedStatements.push_back({s.table, s.column, s.rows, s.error});
    EXPECT_EQ(previewedStatements, counting.statements);
    EXPECT_EQ(outcome.stop, realStop);
    // The window's notices: the taken code's, then the merge report's.
    std::vector<std::string> notices = outcome.notices;
    if (!outcome.mergeReport.empty()) notices.push_back(outcome.mergeReport);
    EXPECT_EQ(notices, form.notices);
    for (std::size_t i = 0; i < outcome.statements.size(); ++i) {
        const preview::StatementRecord& s = outcome.statements[i];
        const bool stoppedHere = realStop && i + 1 == outcome.statements.size();
        EXPECT_EQ(s.passedOver, s.error && !stoppedHere) << s.table << "." << s.column;
        EXPECT_FALSE(s.locked);
    }
    EXPECT_EQ(preview::exitStatus(outcome), c.exitStatus);
}

const RunCase kRunCases[] = {
    {"Rename", "Z", false, false, 0},
    {"RenameWithAccountAttribution", "Z", true, false, 0},
    {"RenameWithCenterVendor", "Z", false, true, 0},
    {"RenameWithBoth", "Z", true, true, 0},
    // SHORT_CODES cannot hold it: the rename stops there, in the error box.
    {"RenameStopsAtAFailure", "ZZZZ", true, true, 1},
    {"MergePassesOverCollisions", "B", false, false, 1},
    {"MergeWithAccountAttribution", "B", true, false, 1},
    // The center vendor pass meets UPAY_TOTAL's collision again, unguarded.
    {"MergeWithCenterVendorStops", "B", false, true, 1},
    {"MergeWithBoth", "B", true, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, SameAsRealRun,
                         testing::Combine(testing::ValuesIn(kRunCases),
                                          testing::Values(Engine::Embedded, Engine::Server)),
                         caseName);

// Another user holds a row the rename must change: the statement gives up
// after the lock timeout instead of waiting for them, is marked, and the
// passes go on; the preview cannot say what the real run would do there.
TEST(PreviewMeetingHeldRows, GivesUpWithinTheLockTimeoutAndGoesOn) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const reliability::Snapshot before = shop.rows();
    reliability::OtherTransaction cashier(
        shop.database(), "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", shop.password());
    preview::Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    {
        auto tool = shop.tool(1);
        stand_in::RecordingGauge gauge;
        outcome = preview::run(*tool, gauge, "A", "B", {true, false, false},
                               [](const std::string& bytes) { return bytes; });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 1 + 8.0);
    ASSERT_GE(outcome.statements.size(), 4u);
    const preview::StatementRecord& held = outcome.statements[3];
    EXPECT_EQ(held.table, "STORE_MAP");
    EXPECT_TRUE(held.locked);
    EXPECT_EQ(held.error, preview::kRowsLocked);
    EXPECT_FALSE(held.rows);
    // Not a collision: the merge guard never heard of it.
    EXPECT_FALSE(held.passedOver);
    EXPECT_TRUE(outcome.statements[1].passedOver);  // PRICE's collision still is one
    EXPECT_EQ(outcome.statements.back().table, "UPAY_TOTAL");
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    cashier.rollBack();
    reliability::expectRows(before, shop.rows(), "after a preview that met held rows");
}

// A gauge that stops the server when the passes reach a table.
class ServerKillingGauge final : public stand_in::RecordingGauge {
public:
    ServerKillingGauge(int at, reliability::PrivateServer& server) : m_at(at), m_server(server) {}
    void SetValue(int value) override {
        RecordingGauge::SetValue(value);
        if (Value() == m_at && !m_killed) {
            m_killed = true;
            m_server.kill();
        }
    }

private:
    int m_at;
    reliability::PrivateServer& m_server;
    bool m_killed = false;
};

// The server goes in the middle of the rename pass. A new connection would
// count without the earlier statements' changes, so the preview stops; the
// server, back again, has rolled back what it held.
TEST(PreviewLosingItsServer, CannotPreviewAndTheServerKeepsNothing) {
    if (auto why = reliability::PrivateServer::unavailable()) GTEST_SKIP() << *why;
    reliability::PrivateServer server;
    const PreviewShop shop(server.database("POS.FDB"), server.password(), kShop);
    const reliability::Snapshot before = shop.rows();
    preview::Outcome outcome;
    {
        auto tool = shop.tool(5);
        ServerKillingGauge gauge(5, server);  // before STORE_MAP, the fifth table
        outcome = preview::run(*tool, gauge, "A", "Z", {false, true, true},
                               [](const std::string& bytes) { return bytes; });
    }
    ASSERT_TRUE(outcome.couldNotPreview);
    EXPECT_THAT(*outcome.couldNotPreview, testing::HasSubstr("connection"));
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    // GOODS, PRICE, PROVIDER and SHORT_CODES ran; the statement that met the
    // dead server is the last.
    ASSERT_EQ(outcome.statements.size(), 5u);
    EXPECT_EQ(outcome.statements[3].rows, 1);
    EXPECT_EQ(outcome.statements[4].table, "STORE_MAP");
    EXPECT_FALSE(outcome.statements[4].rows);
    server.resume();
    reliability::expectRows(before, shop.rows(), "after the server came back");
}

}  // namespace
