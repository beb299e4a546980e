// quorlan-batch as an operator runs it: what it refuses before anything
// runs, with exit status 2 and every reason said (every line of a bad file at
// once), leaving the database and the run journal untouched; and its JSON
// report, which must parse and hold the plan it ran.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"

using test_support::ProgramEnded;
using test_support::ProgramProcess;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::HasSubstr;

namespace {

// A_KEYED's codes are unique: merging C onto D leaves it behind.
const std::vector<std::string> kShop = {
    "CREATE TABLE A_KEYED (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE)",
    "CREATE TABLE B_GOODS (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "PROVIDER_IDAC VARCHAR(10))",
    "CREATE TABLE PROVIDER (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE, PROVIDER_NAME CHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID "
    "VARCHAR(10))",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO A_KEYED VALUES ('c', 'C')",
    "INSERT INTO A_KEYED VALUES ('d', 'D')",
    "INSERT INTO B_GOODS VALUES ('a', 'A', 'A')",
    "INSERT INTO B_GOODS VALUES ('b', 'B', 'B')",
    "INSERT INTO B_GOODS VALUES ('c', 'C', 'C')",
    "INSERT INTO B_GOODS VALUES ('e', 'E', 'A')",
    "INSERT INTO PROVIDER VALUES ('a', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('b', 'B', '乙廠商', 'B')",
    "INSERT INTO PROVIDER VALUES ('c', 'C', '丙廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('d', 'D', '丁廠商', 'D')",
    "INSERT INTO PROVIDER VALUES ('e', 'E', '戊廠商', 'E')",
    "INSERT INTO UPAY_TOTAL VALUES ('a', 'A')",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('c', 'C')",
    "INSERT INTO UPAY_SUB VALUES ('e', 'E')",
};

constexpr const char* kPassword = "4821";

class BatchCommand : public testing::Test {
protected:
    // The shop made once and copied for each case; without forced writes,
    // as nothing here outlives a crash.
    static void SetUpTestSuite() {
        s_passwordHash = vendor_code::merge_password::hash(kPassword);
        if (s_shop != nullptr) return;
        s_shop = new TestDatabase();
        db::AttachOptions options = test_support::sysdbaOptions(s_shop->path());
        options.forcedWrites = false;
        db::FbAttachment::attach(db::FbClient::load(), options).reset();
        for (const std::string& statement : kShop) s_shop->run(statement);
        s_shop->close();
    }

    BatchCommand() {
        // The program attaches through the embedded engine on its own.
        m_database.close();
        writeSettings(m_database.writeDefinitions());
    }

    // The settings quorlan-batch reads: the connection definition file and
    // the merge password.
    void writeSettings(const std::string& connections) {
        std::filesystem::create_directories(m_config.path() + "/quorlan");
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + connections +
                "\nDriver Registry File=" + m_database.dir().file("dbxdrivers.ini") +
                "\n[Quorlan]\nMergePassword=" + s_passwordHash + "\n");
    }

    // quorlan-batch with `args`, the mapping file given as FILE among them
    // holding `mapping`, and `input` on standard input.
    ProgramEnded batch(std::vector<std::string> args, const std::string& mapping = "",
                       const std::string& input = "",
                       const std::vector<std::string>& environment = {}) {
        test_support::writeFile(m_files.file("mapping.csv"), mapping);
        std::vector<std::string> argv = {QUORLAN_BATCH};
        for (std::string& arg : args)
            argv.push_back(arg == "FILE" ? m_files.file("mapping.csv") : arg);
        std::vector<std::string> settings = {"XDG_STATE_HOME=" + m_state.path(),
                                             "XDG_CONFIG_HOME=" + m_config.path()};
        settings.insert(settings.end(), environment.begin(), environment.end());
        return ProgramProcess(argv, settings, input).wait();
    }

    // The settings of a terminal that writes Big5 (zh_TW.BIG5), with the locale made in a folder
    // of the test's own: Debian ships it as a source only. Nothing where it cannot be made.
    std::optional<std::vector<std::string>> big5Terminal() const {
        const std::string folder = m_files.file("locales");
        std::filesystem::create_directories(folder);
        const std::string make =
            "localedef -i zh_TW -f BIG5 " + folder + "/zh_TW.BIG5 >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return std::nullopt;
        return std::vector<std::string>{"LOCPATH=" + folder, "LC_ALL=zh_TW.BIG5"};
    }

    Snapshot rows() const {
        return test_support::snapshot(*test_support::attachAsSysdba(m_database.path()));
    }
    std::size_t runsRecorded() const {
        if (!std::filesystem::exists(m_state.path() + "/quorlan/journal.sqlite")) return 0;
        return journal::Journal(m_state.path() + "/quorlan/journal.sqlite").runs().size();
    }

    static std::string s_passwordHash;
    static TestDatabase* s_shop;
    TestDatabase m_database{TestDatabase::CopyOf{*s_shop}};
    TempDir m_config;
    TempDir m_state;
    TempDir m_files;
};

std::string BatchCommand::s_passwordHash;
TestDatabase* BatchCommand::s_shop = nullptr;

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string mapping;
    std::string input;
    // What the report says, each on a line of its own, in this order.
    std::vector<std::string> said;
    bool big5Terminal = false;                  // run from a terminal whose locale writes Big5
    std::vector<std::string> environment = {};  // the locale's settings, as they are
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class BatchRefusal : public BatchCommand, public testing::WithParamInterface<Refusal> {};

TEST_P(BatchRefusal, ExitsWithTwoSayingWhyAndChangesNothing) {
    const Refusal& r = GetParam();
    const Snapshot before = rows();
    std::vector<std::string> environment;
    if (r.big5Terminal) {
        const std::optional<std::vector<std::string>> big5 = big5Terminal();
        if (!big5) GTEST_SKIP() << "no Big5 locale can be made here (localedef)";
        environment = *big5;
    }
    environment.insert(environment.end(), r.environment.begin(), r.environment.end());
    const ProgramEnded ended = batch(r.args, r.mapping, r.input, environment);
    EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
    std::size_t at = 0;
    for (const std::string& line : r.said) {
        const std::size_t found = (ended.out + ended.err).find(line, at);
        EXPECT_NE(found, std::string::npos) << "not said (in this order): " << line << "\n"
                                            << ended.out << ended.err;
        if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(runsRecorded(), 0u) << "a refused plan is no run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusal,
    testing::Values(
        Refusal{"EveryErrorOfAMalformedFileWithItsLine",
                {"--mapping", "FILE"},
                "old,new\nA\nB,\n\"C,D\n# fine\nE,X\nE,Y\nA,\"A \"\n",
                "",
                {"line 2: 1 field where a pair has two: old,new\n",
                 "line 3: the new code is blank\n", "line 4: a quoted code has no closing quote\n",
                 "line 7: the old code \"E\" is listed on line 6 already\n",
                 "line 8: the new code \"A \" is the old code \"A\""}},
        Refusal{"AnUnknownOldCode",
                {"--mapping", "FILE"},
                "A,X\nZZ,Y\nB,W\nQQ,V\n",
                "",
                {"line 2: no vendor has the old code \"ZZ\"\n",
                 "line 4: no vendor has the old code \"QQ\""}},
        Refusal{"ACodeTheCodePageCannotHold",
                {"--mapping", "FILE"},
                "A,\xF0\x9F\x98\x80\n",
                "",
                {"line 1: the new code \"\xF0\x9F\x98\x80\": "}},
        Refusal{"MergesWithoutMergeNamingEachMergeStep",
                {"--mapping", "FILE"},
                "A,B\nB,A\nC,D\nE,D\n",
                "",
                {"The mapping merges vendors: at these steps a vendor has the new code already, "
                 "and a merge must be allowed.\n",
                 "(line 3), C → D\n", "(line 4), E → D\n"}},
        Refusal{"AWrongMergePassword",
                {"--merge", "--mapping", "FILE"},
                "C,D\n",
                "4822\n",
                {"password Error!"}},
        Refusal{"NoMergePasswordGiven", {"--merge", "C", "D"}, "", "", {"no password given"}},
        Refusal{"AMappingFileThatCannotBeRead",
                {"--mapping", "/nonexistent-quorlan/mapping.csv"},
                "",
                "",
                {"the mapping file /nonexistent-quorlan/mapping.csv cannot be read"}},
        Refusal{"BothAFileAndTwoCodes",
                {"--mapping", "FILE", "A", "X"},
                "A,X\n",
                "",
                {"--mapping FILE or OLD NEW, not both"}},
        Refusal{"OneCodeOnly", {"A"}, "", "", {"two codes (OLD NEW) are needed"}},
        // Big5's 禮 is UTF-8's §: taken as UTF-8, A would become another code without a word.
        Refusal{"CodesTypedInABig5Terminal",
                {"A",
                 "\xC2\xA7"
                 "01"},
                "",
                "",
                {"the codes on the command line are read as UTF-8, and this terminal writes BIG5"},
                true},
        // The terminal's settings name Big5 whether or not this machine has that locale (Debian
        // makes none but the ones chosen, and ssh hands LANG on from the operator's machine).
        Refusal{"CodesTypedInABig5TerminalWhoseLocaleThisMachineLacks",
                {"A",
                 "\xC2\xA7"
                 "01"},
                "",
                "",
                {"the codes on the command line are read as UTF-8, and this terminal writes BIG5"},
                false,
                {"LOCPATH=/nonexistent", "LC_ALL=", "LC_CTYPE=", "LANG=zh_TW.BIG5"}},
        // Two codes are a pair whatever they spell, never a mapping file's header.
        Refusal{"TwoCodesSpellingAHeader",
                {"Old", "NEW"},
                "",
                "",
                {"no vendor has the old code \"Old\""}},
        // Typed codes are no file: what is wrong with them names no line of one.
        Refusal{"TwoCodesNameNoLineOfAFile",
                {"ZZ", "Y"},
                "",
                "",
                {"Could not start: no vendor has the old code \"ZZ\"\n"}},
        Refusal{"ABlankTypedCodeNamesNoLineOfAFile",
                {"A", " "},
                "",
                "",
                {"Could not start: the new code is blank\n"}}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// No database to connect to, and a definition file that names no driver:
// the program says so as the window would, naming the file it read.
TEST_F(BatchCommand, WithoutAConnectionExitsWithTwo) {
    const std::string connections = m_files.file("elsewhere.ini");
    const std::string missing = m_files.file("NONE.FDB");
    struct Case {
        std::vector<std::string> definitions;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"[Marvosa]", "DriverName=Interbase", "Database=" + missing, "User_Name=sysdba",
          "Password=masterkey"},
         "Could not start: Unable to connect to the database\n"},
        {{"[Other]", "DriverName=Interbase"},
         "\nRead the connection definition file " + connections + ": it has no [Marvosa] section."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        test_support::writeFile(connections, test_support::lines(c.definitions));
        writeSettings(connections);
        const ProgramEnded ended = batch({"A", "X"});
        EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
        EXPECT_THAT(ended.out, HasSubstr(c.said));
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(runsRecorded(), 0u);
}

// Ctrl-C or a polite kill before the first statement: nothing ran, and the
// report says why rather than nothing at all.
TEST_F(BatchCommand, AskedToEndBeforeItsFirstStatementSaysSoAndChangesNothing) {
    const Snapshot before = rows();
    const ProgramEnded ended =
        ProgramProcess({QUORLAN_BATCH, "--account-attribution", "--center-vendor", "A", "X"},
                       {"XDG_STATE_HOME=" + m_state.path(), "XDG_CONFIG_HOME=" + m_config.path()},
                       "")
            .signalledOnceCaught(SIGTERM);
    EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
    EXPECT_THAT(
        ended.out,
        HasSubstr("Could not start: the program was asked to end before anything was sent"));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(runsRecorded(), 0u);
}

QJsonObject parsed(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << text;
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// "old>new mode" for each step; "(temporary)" after a cycle's move.
std::vector<std::string> stepsOf(const QJsonObject& report) {
    std::vector<std::string> steps;
    for (const QJsonValue& value : report.value("steps").toArray()) {
        const QJsonObject step = value.toObject();
        steps.push_back(step.value("old").toString().toStdString() + ">" +
                        step.value("new").toString().toStdString() + " " +
                        step.value("mode").toString().toStdString() + " line " +
                        std::to_string(step.value("line").toInt()) +
                        (step.value("temporary").toBool() ? " (temporary)" : ""));
    }
    return steps;
}

TEST_F(BatchCommand, JsonReportHoldsThePlanAndHowItEnded) {
    const std::string mapping = "old,new\nA,B\nB,A\nC,D\nE,甲\n";
    const std::vector<std::string> plan = {
        "A>~Q00000000 normal line 2 (temporary)", "B>A normal line 3",
        "~Q00000000>B normal line 2 (temporary)", "C>D merge line 4", "E>甲 normal line 5"};
    const Snapshot before = rows();

    const ProgramEnded preview = batch(
        {"--merge", "--account-attribution", "--preview", "--json", "--mapping", "FILE"}, mapping);
    EXPECT_EQ(preview.status, 1) << preview.out << preview.err;
    const QJsonObject previewed = parsed(preview.out);
    EXPECT_EQ(stepsOf(previewed), plan);
    EXPECT_TRUE(previewed.value("preview").toBool());
    EXPECT_TRUE(previewed.value("run").isNull());
    EXPECT_EQ(rows(), before) << "a preview changes nothing";
    EXPECT_EQ(runsRecorded(), 0u) << "a preview is no run";

    const ProgramEnded ended = batch(
        {"--merge", "--account-attribution", "--json", "--mapping", "FILE"}, mapping, "4821\n");
    EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
    const QJsonObject report = parsed(ended.out);
    EXPECT_EQ(stepsOf(report), plan);
    EXPECT_FALSE(report.value("preview").toBool());
    EXPECT_EQ(report.value("run").toInt(), 1);
    EXPECT_EQ(report.value("outcome").toString(), "left-tables-behind");
    EXPECT_EQ(report.value("exit_status").toInt(), 1);
    const QJsonArray left = report.value("passed_over").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).toObject().value("table").toString(), "A_KEYED");
    EXPECT_GT(report.value("statements_sent").toInt(), 0);
    EXPECT_NE(rows(), before);
    EXPECT_EQ(runsRecorded(), 1u);
}

}  // namespace
