#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs/preview/Report.h"
#include "programs/support/FileText.h"
#include "tests/tools/PreviewShop.h"

using testing::HasSubstr;
using tools_test::Engine;
using tools_test::PreviewShop;

namespace {

// quorlan-batch as an operator runs it, with the shop's settings and a state
// folder of its own; its output kept in files.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// `out`: where standard output goes, a file of its own when empty.
Ran runBatch(const PreviewShop& shop, const std::string& arguments, const std::string& out = "") {
    const test_support::TempDir dir;
    const std::string command = "XDG_CONFIG_HOME='" + shop.settingsHome() + "' XDG_STATE_HOME='" +
                                shop.stateHome() + "' '" + QUORLAN_BATCH + "' " + arguments +
                                " >'" + (out.empty() ? dir.file("out") : out) + "' 2>'" +
                                dir.file("err") + "'";
    const int status = std::system(command.c_str());
    Ran ran;
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = tool_support::readFile(dir.file("out"));
    ran.err = tool_support::readFile(dir.file("err"));
    return ran;
}

QJsonObject jsonOf(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(8) NOT NULL PRIMARY KEY, PROVIDER_NAME "
    "VARCHAR(12))",
    "INSERT INTO PROVIDER VALUES ('A', '甲')",
    "INSERT INTO PROVIDER VALUES ('B', '乙')",
    "CREATE TABLE GOODS (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
    "INSERT INTO GOODS VALUES (1, 'A')",
    "INSERT INTO GOODS VALUES (2, 'A')",
    "INSERT INTO GOODS VALUES (3, 'B')",
    "CREATE SEQUENCE GEN_GOODS",
    "CREATE TRIGGER GOODS_NUMBERED FOR GOODS AFTER UPDATE AS DECLARE N BIGINT; BEGIN N = NEXT "
    "VALUE FOR GEN_GOODS; END",
};

// The preview's document and exit status for a swap on a table whose
// trigger takes sequence numbers, refused and then allowed; a preview never
// makes the run journal.
TEST(BatchPreviewCommand, JudgesTriggersAndCountsRowsAsQuorlanPreview) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const test_support::TempDir dir;
    tool_support::writeFile(dir.file("swap.csv"), "old,new\nA,B\nB,A\n");
    const std::string mapping = "--mapping '" + dir.file("swap.csv") + "'";

    const Ran refused = runBatch(shop, "--preview --json " + mapping);
    EXPECT_EQ(refused.status, 2) << refused.err;
    QJsonObject doc = jsonOf(refused.out);
    EXPECT_TRUE(doc["refused_for_trigger_effects"].toBool());
    ASSERT_EQ(doc["trigger_effects"].toArray().size(), 1);
    const QJsonObject trigger = doc["trigger_effects"].toArray()[0].toObject();
    EXPECT_EQ(trigger["trigger"].toString(), "GOODS_NUMBERED");
    EXPECT_EQ(trigger["event"].toString(), "after update on GOODS");
    EXPECT_EQ(trigger["effects"].toArray()[0].toString(), "uses sequence GEN_GOODS");
    EXPECT_FALSE(trigger["fires_without_statements"].toBool());
    EXPECT_TRUE(doc["changed_rows"].toArray().isEmpty());
    EXPECT_EQ(doc["outcome"].toString(), "could-not-preview");
    EXPECT_THAT(refused.err, HasSubstr(preview::kRefusedForTriggerEffects));

    const Ran allowed = runBatch(shop, "--preview --json --allow-trigger-effects " + mapping);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    doc = jsonOf(allowed.out);
    EXPECT_FALSE(doc["refused_for_trigger_effects"].toBool());
    EXPECT_EQ(doc["trigger_effects"].toArray().size(), 1);
    EXPECT_EQ(doc["outcome"].toString(), "would-finish");
    EXPECT_TRUE(doc["error"].isNull());
    std::map<std::string, double> rows;
    for (const QJsonValue& c : doc["changed_rows"].toArray()) {
        const QJsonObject o = c.toObject();
        rows[(o["table"].toString() + "." + o["column"].toString()).toStdString()] =
            o["rows"].toDouble();
    }
    EXPECT_EQ(rows, (std::map<std::string, double>{{"GOODS.PROVIDER_ID", 3},
                                                   {"PROVIDER.PROVIDER_ID", 2}}));

    const Ran text = runBatch(shop, "--preview --allow-trigger-effects " + mapping);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Total: 5 rows"));
    EXPECT_THAT(text.out, HasSubstr(std::string(preview::kWouldFinish) + "\n"));
    EXPECT_THAT(text.out, HasSubstr("what these triggers did may remain: GOODS_NUMBERED"));

    EXPECT_FALSE(std::filesystem::exists(shop.stateHome()))
        << "a preview made the run journal's folder";
}

// A preview's exit status vouches for its report: one that never reached standard output (a
// redirection to a full disk) is no preview. A real run's status stays the run's, which the
// journal holds, and the operator is told the report is lost.
TEST(BatchPreviewCommand, AReportThatCouldNotBeWrittenIsNoVerdict) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const struct {
        const char* arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--preview --allow-trigger-effects A Z", 2,
         "Could not preview: the report could not be written to standard output"},
        {"--preview --allow-trigger-effects --json A Z", 2,
         "Could not preview: the report could not be written to standard output"},
        {"A Z", 0, "The report could not be written to standard output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = runBatch(shop, c.arguments, "/dev/full");
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_THAT(ran.err, HasSubstr(c.says));
    }
}

// What the command refuses before it connects, or cannot read in the
// settings the preview shares with quorlan-preview.
TEST(BatchPreviewCommand, RefusesWhatItCannotPreview) {
    const PreviewShop shop(Engine::Embedded, kShop);
    struct Case {
        const char* name;
        const char* arguments;
        const char* settings;  // extra lines of [Quorlan]
        const char* says;
    };
    const Case cases[] = {
        {"allowing trigger effects where they happen for real", "--allow-trigger-effects A B", "",
         "--allow-trigger-effects goes with --preview"},
        {"a lock timeout out of range", "--preview A B", "PreviewLockTimeout=0\n",
         "PreviewLockTimeout in [Quorlan] of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shop.writeSettings(c.settings);
        const Ran ran = runBatch(shop, c.arguments);
        EXPECT_EQ(ran.status, 2);
        EXPECT_THAT(ran.out + ran.err, HasSubstr(c.says));
    }
}

}  // namespace

// A preview refused before it reaches the database (a mapping file it cannot take, settings it
// cannot read) is still a preview: its document says so and why it could not tell, as
// quorlan-preview's does, so that a script never takes its empty lists for "no change".
TEST(BatchPreviewCommand, RefusedBeforeItConnectsItIsStillAPreviewThatCouldNotTell) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const test_support::TempDir dir;
    tool_support::writeFile(dir.file("bad.csv"), "A,B\nB\n");
    tool_support::writeFile(dir.file("good.csv"), "A,B\n");
    struct Case {
        const char* name;
        std::string arguments;
        const char* settings;
        const char* why;
    };
    const Case cases[] = {
        {"a mapping file it refuses", "--mapping '" + dir.file("bad.csv") + "'", "",
         "line 2: 1 field where a pair has two: old,new"},
        {"a lock timeout out of range", "--mapping '" + dir.file("good.csv") + "'",
         "PreviewLockTimeout=0\n", "PreviewLockTimeout in [Quorlan] of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shop.writeSettings(c.settings);
        const Ran json = runBatch(shop, "--preview --json " + c.arguments);
        EXPECT_EQ(json.status, 2) << json.out << json.err;
        const QJsonObject doc = jsonOf(json.out);
        EXPECT_TRUE(doc["preview"].toBool()) << json.out;
        EXPECT_EQ(doc["outcome"].toString().toStdString(), "could-not-preview") << json.out;
        EXPECT_THAT(doc["error"].toString().toStdString(), HasSubstr(c.why)) << json.out;

        const Ran text = runBatch(shop, "--preview " + c.arguments);
        EXPECT_EQ(text.status, 2) << text.out << text.err;
        EXPECT_THAT(text.out, HasSubstr(std::string(preview::kCouldNotPreview) + c.why));
        EXPECT_THAT(text.out, testing::Not(HasSubstr("Could not start")));
    }
}
