// The tool as the operator uses it: real window, real maintenance, a real
// embedded database per test. Keys are typed, options ticked and buttons
// pressed with the mouse; the notices are answered by the recorder.

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>

#include "app/SkinButton.h"
#include "app/SkinCheckBox.h"
#include "app/SkinEdit.h"
#include "app/SkinGauge.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"

namespace {

using app::DialogKind;
using test_support::plus;
using test_support::setting;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;
using test_support::with;

// Two vendors, A and B, with K naming each row so that the expectations can say "GOODS g1". Both
// have a PRICE row for goods x, and PRICE is keyed by vendor and goods, so moving r1 from A to B
// would collide with r2. Only vendor A's rows carry a CENTER_PROVIDERID.
const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, "
    "PROVIDER_NAME CHAR(12), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商', NULL)",
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'A')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'B')",
    "CREATE TABLE PRICE (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL, GOODS_ID VARCHAR(5) NOT "
    "NULL, CONSTRAINT PK_PRICE PRIMARY KEY (PROVIDER_ID, GOODS_ID))",
    "INSERT INTO PRICE VALUES ('r1', 'A', 'x')",
    "INSERT INTO PRICE VALUES ('r2', 'B', 'x')",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'A')",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
};

const QString kOldUnknown = QStringLiteral("原廠商代號不存在目前資料中..!");
const QString kBlank = QStringLiteral("新代號不可為空白..!");
const QString kExists = QStringLiteral("新廠商代號已存在於目前資料中..!");

class EndToEnd : public ::testing::Test {
protected:
    // A derived fixture hands in other statements and keeps the same SetUp; without any, the test
    // runs on kShop.
    explicit EndToEnd(std::vector<std::string> fixture = kShop) : database(std::move(fixture)) {}

    void SetUp() override {
        // The window's connection reads the user's settings when it is made;
        // this test's settings name this test's database.
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        std::filesystem::create_directories(home.path() + "/quorlan");
        test_support::writeFile(
            home.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + database.writeDefinitions() +
                "\nDriver Registry File=" + database.dir().file("dbxdrivers.ini") + "\n");
        // Stored before any input, because the merge cases type either this password or one that
        // differs from it and expect different endings.
        vendor_code::merge_password::store("4821");
        window = std::make_unique<app::TFormQuorlan>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Taken after the window is up but before the first key, so a later difference comes from
        // what the test did in the window.
        before = database.vendorSnapshot();
    }

    // The click moves the focus as the operator would, so the box left behind gets its exit event.
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    void type(QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClicks(box, text);
    }

    // Fills the boxes as the operator would, then presses OK with the mouse.
    void request(const QString& oldCode, const QString& newCode, bool merge = false,
                 const QString& password = {}, bool accountAttribution = false,
                 bool centerVendor = false) {
        // The password is typed only along with the merge tick; without `merge` the argument is
        // ignored.
        if (merge) {
            QTest::mouseClick(window->CheckBox1, Qt::LeftButton);
            type(window->Edit1, password);
        }
        if (accountAttribution) QTest::mouseClick(window->bsSkinCheckRadioBox1, Qt::LeftButton);
        if (centerVendor) QTest::mouseClick(window->bsSkinCheckRadioBox2, Qt::LeftButton);
        // The old code goes in first: the click into the new code box then leaves the old one, and
        // the vendor lookup runs there rather than during the press on OK.
        // RefusedOldCodeDropsThePressOnOk needs the opposite order and so does not use this
        // helper.
        type(window->bsSkinEdit1, oldCode);
        type(window->bsSkinEdit2, newCode);
        QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton);
    }

    QString focusName() const {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes while the recorder, the database and the settings folder still exist.
    TempDir home;
    TestDatabase database;
    app_test::DialogRecorder dialogs;
    std::unique_ptr<app::TFormQuorlan> window;
    Snapshot before;
};

// One press on OK and all that must be seen afterwards. `changes` is laid over the snapshot taken
// before the press, so an empty one demands that the database is untouched. The last two fields
// are the text left in the new code box and the object name of the focused widget.
struct OutcomeCase {
    const char* name;
    const char* oldCode;
    const char* newCode;
    bool merge;
    const char* password;
    QStringList notices;
    QStringList warnings;
    Snapshot changes;
    const char* newCodeAfter;
    const char* focusAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class EndToEndOutcome : public EndToEnd, public ::testing::WithParamInterface<OutcomeCase> {};

// Every ending of OK, as the operator sees it and as the database keeps it.
TEST_P(EndToEndOutcome, AsTheOperatorSeesIt) {
    const OutcomeCase& c = GetParam();
    request(QString::fromUtf8(c.oldCode), QString::fromUtf8(c.newCode), c.merge,
            QString::fromUtf8(c.password));

    EXPECT_EQ(dialogs.texts(DialogKind::Notice), c.notices);
    EXPECT_EQ(dialogs.texts(DialogKind::PlainWarning), c.warnings);
    EXPECT_TRUE(dialogs.texts(DialogKind::ErrorBox).isEmpty())
        << dialogs.texts(DialogKind::ErrorBox).join("|").toStdString();
    // The whole snapshot is compared, not just the rows named in the case, so a row changed by
    // mistake fails the test as well.
    EXPECT_EQ(database.vendorSnapshot(), with(before, c.changes));
    EXPECT_EQ(window->bsSkinEdit2->text(), QString::fromUtf8(c.newCodeAfter));
    // The old code stays in its box in each of these endings, even where the new code is cleared.
    EXPECT_EQ(window->bsSkinEdit1->text(), QString::fromUtf8(c.oldCode));
    EXPECT_EQ(focusName(), c.focusAfter);
}

// Renaming A to Z with neither option ticked: the four rows holding A in PROVIDER_ID change, while
// PROVIDER_IDAC and CENTER_PROVIDERID keep A. Vendor B's rows p2, g2 and r2 are not in the list
// and must stay.
const Snapshot kRenamed =
    setting("PROVIDER_ID", "Z", {"PROVIDER p1", "GOODS g1", "PRICE r1", "UPAY_TOTAL t1"});

// A code that exists has three endings: without the merge tick the new code is cleared and the
// focus returns to the old code; with a wrong password the warning follows the notice and B stays
// in the box; with the right one g1 and t1 move to B. PROVIDER p1 is absent from that last list
// because vendor B has its own row under the same primary key. Each name becomes part of a test's
// name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndOutcome,
    ::testing::Values(
        OutcomeCase{"BlankNewCode", "A", "  ", false, "", {kBlank}, {}, {}, "  ", "bsSkinButton1"},
        OutcomeCase{
            "ExistsWithoutMerge", "A", "B", false, "", {kExists}, {}, {}, "", "bsSkinEdit1"},
        OutcomeCase{"ExistsWrongPassword",
                    "A",
                    "B",
                    true,
                    "4822",
                    {kExists},
                    {"password Error!"},
                    {},
                    "B",
                    "bsSkinButton1"},
        // PRICE would collide under its key: the merge passes over it and says so.
        OutcomeCase{"ExistsRightPassword",
                    "A",
                    "B",
                    true,
                    "4821",
                    {kExists, QStringLiteral("資料合併時下列資料表未能更新：\n廠商代號未移動：\n"
                                             "  PRICE（與新廠商的資料重複，唯一鍵 PK_PRICE）")},
                    {},
                    setting("PROVIDER_ID", "B", {"GOODS g1", "UPAY_TOTAL t1"}),
                    "B",
                    "bsSkinButton1"},
        OutcomeCase{"NewCodeIsNew", "A", "Z", false, "", {}, {}, kRenamed, "Z", "bsSkinButton1"},
        // Not existing: merge and password are not looked at.
        OutcomeCase{"NewCodeIsNewMergeTicked",
                    "A",
                    "Z",
                    true,
                    "wrong",
                    {},
                    {},
                    kRenamed,
                    "Z",
                    "bsSkinButton1"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& p) { return std::string(p.param.name); });

TEST_F(EndToEnd, BothOptionsMoveTheirColumnsAndTheGaugeEndsFull) {
    request("A", "Z", false, {}, true, true);
    EXPECT_TRUE(dialogs.requests.empty());
    // Each option adds its own column to the plain rename. Row p1 changes in two columns,
    // PROVIDER_ID and CENTER_PROVIDERID, and g1 in PROVIDER_ID and PROVIDER_IDAC; the three sets
    // are joined before they are laid over the old snapshot.
    EXPECT_EQ(database.vendorSnapshot(),
              with(before, plus(kRenamed, plus(setting("PROVIDER_IDAC", "Z", {"GOODS g1"}),
                                               setting("CENTER_PROVIDERID", "Z",
                                                       {"PROVIDER p1", "UPAY_TOTAL t1"})))));
    // Last pass: the center vendor loop over five tables.
    EXPECT_EQ(window->bsSkinGauge1->MaxValue(), 4);
    EXPECT_EQ(window->bsSkinGauge1->Value(), 4);
}

// A key held down repeats its press; one press of OK is one update. The
// repeats of Enter on OK (or of the Enter that closed a notice, which then
// reach OK) would run the update again, and its "new code exists" notice and
// emptied new code box would tell the operator the rename had been refused.
TEST_F(EndToEnd, HeldEnterOnOkRunsTheUpdateOnce) {
    type(window->bsSkinEdit1, "A");
    type(window->bsSkinEdit2, "Z");
    window->bsSkinButton1->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusName(), "bsSkinButton1");
    for (const bool repeated : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", repeated);
        QApplication::sendEvent(window->bsSkinButton1, &press);
    }
    QTest::keyRelease(window->bsSkinButton1, Qt::Key_Return);

    EXPECT_TRUE(dialogs.requests.empty())
        << dialogs.texts(DialogKind::Notice).join("|").toStdString();
    EXPECT_EQ(database.vendorSnapshot(), with(before, kRenamed));
    EXPECT_EQ(window->bsSkinEdit2->text(), "Z");
    EXPECT_EQ(focusName(), "bsSkinButton1");
}

TEST_F(EndToEnd, LeavingTheOldCodeBoxShowsTheVendorsName) {
    type(window->bsSkinEdit1, "B");
    // Tab takes the focus out of the box, and that is what sets off the lookup. The expected name
    // has three characters and six spaces, which fill CHAR(12) only when each character counts as
    // two, so the padding follows stored bytes and not characters.
    QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);
    EXPECT_EQ(window->bsSkinEdit3->text(), QStringLiteral("乙廠商      "));  // padded to CHAR(12)
    EXPECT_EQ(focusName(), "bsSkinEdit2");
    EXPECT_TRUE(dialogs.requests.empty());
}

// The lookup refuses the code inside the press on OK: the press does nothing
// more, so no update runs even though the new code box holds a good code.
TEST_F(EndToEnd, RefusedOldCodeDropsThePressOnOk) {
    // The new code is typed first so that the old code box still has the focus when OK is pressed.
    // The press itself then makes the focus leave, and the lookup runs in the middle of it.
    type(window->bsSkinEdit2, "Z");
    type(window->bsSkinEdit1, "NOPE");
    // Planted so that the check below can tell a name cleared by the refusal from one that was
    // never filled in.
    window->bsSkinEdit3->setText("old name");
    QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton);

    EXPECT_EQ(dialogs.texts(DialogKind::Notice), QStringList{kOldUnknown});
    EXPECT_EQ(window->bsSkinEdit1->text(), "");
    EXPECT_EQ(window->bsSkinEdit3->text(), "");
    EXPECT_EQ(focusName(), "bsSkinEdit1");
    EXPECT_EQ(database.vendorSnapshot(), before);
    // Nothing in this test sets the gauge, so an unchanged value shows that no pass over the
    // tables began.
    EXPECT_EQ(window->bsSkinGauge1->Value(), 50);
}

// The CHECK on B_TWO refuses the value Z, so a rename from A to Z fails at that table and nowhere
// else. A_ONE and C_THREE have no such rule, which lets the test tell a table already done from
// one not reached.
class EndToEndFailing : public EndToEnd {
protected:
    EndToEndFailing()
        : EndToEnd({
              "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_NAME "
              "CHAR(12))",
              "INSERT INTO PROVIDER VALUES ('p1', 'A', 'x')",
              "CREATE TABLE A_ONE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
              "INSERT INTO A_ONE VALUES ('a', 'A')",
              "CREATE TABLE B_TWO (K VARCHAR(5), PROVIDER_ID VARCHAR(10) CHECK (PROVIDER_ID <> "
              "'Z'))",
              "INSERT INTO B_TWO VALUES ('b', 'A')",
              "CREATE TABLE C_THREE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
              "INSERT INTO C_THREE VALUES ('c', 'A')",
          }) {}
};

// A refused statement ends the run in the error box; what ran stays, the
// gauge stays at the failing table and the window goes on working.
TEST_F(EndToEndFailing, FailureShowsTheErrorBoxAndKeepsWhatRan) {
    request("A", "Z");
    QStringList boxes = dialogs.texts(DialogKind::ErrorBox);
    // An ASSERT, because the lines below read boxes[0].
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Unable to execute the statement\nSQL Server Error: "))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("B_TWO")) << boxes[0].toStdString();
    // Only A_ONE has moved. C_THREE and the vendor's own row in PROVIDER still hold A, so the run
    // stopped at B_TWO without undoing the table before it.
    EXPECT_EQ(database.vendorSnapshot(), with(before, setting("PROVIDER_ID", "Z", {"A_ONE a"})));
    // Two of four: A_ONE was done and B_TWO was under way when the statement was refused.
    EXPECT_EQ(window->bsSkinGauge1->Value(), 2);
    EXPECT_EQ(window->bsSkinGauge1->MaxValue(), 4);

    // Typing an empty text only clicks into the box. It still holds the A from the request, so
    // setText replaces the content where more keys would add to it. Code A can still be looked up
    // because PROVIDER was not reached.
    type(window->bsSkinEdit1, "");
    window->bsSkinEdit1->setText("A");
    QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);
    EXPECT_EQ(window->bsSkinEdit3->text(), QStringLiteral("x           "));
}

// The demo database a new operator starts with: every table that carries the
// vendor moves with it.
class EndToEndDemoDatabase : public ::testing::Test {
protected:
    // Runs the demo tool that lies beside the test program, then points the settings at the
    // definitions it wrote. No window is made here: each test makes its own afterwards, since the
    // connection reads these settings when the window is created.
    void SetUp() override {
        const std::string tool =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) /
            "quorlan-demo-db";
        // The exit code must be 0 before anything else is tried; only the tool's standard output
        // is dropped, so its error messages still reach the test log.
        ASSERT_EQ(std::system((tool + " --database " + path + " --definitions " + home.path() +
                               " > /dev/null")
                                  .c_str()),
                  0);
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        std::filesystem::create_directories(home.path() + "/quorlan");
        test_support::writeFile(
            home.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + home.file("dbxconnections.ini") +
                "\nDriver Registry File=" + home.file("dbxdrivers.ini") + "\n");
    }

    TempDir home;
    // Built from `home`, so it has to be declared after it.
    const std::string path = home.file("POS.FDB");
};

TEST_F(EndToEndDemoDatabase, NormalRenameLeavesTheOldCodeNowhere) {
    app_test::DialogRecorder dialogs;
    {
        // The window lives only in this block and is gone before the second connection below
        // counts the rows.
        app::TFormQuorlan window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.bsSkinEdit1->setFocus();
        QTest::keyClicks(window.bsSkinEdit1, "A001");
        QTest::mouseClick(window.bsSkinCheckRadioBox1, Qt::LeftButton);
        QTest::mouseClick(window.bsSkinCheckRadioBox2, Qt::LeftButton);
        // The focus has left the old code box by now, so the lookup has filled in the name. It is
        // trimmed because the column's padding comes with it.
        EXPECT_EQ(window.bsSkinEdit3->text().trimmed(), QStringLiteral("統一企業股份有限公司"));
        window.bsSkinEdit2->setFocus();
        QTest::keyClicks(window.bsSkinEdit2, "Z999");
        QTest::mouseClick(window.bsSkinButton1, Qt::LeftButton);
        // The streamed part is evaluated only when the expectation fails, which is when the list
        // has a front().
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests.front().text.toStdString();
        EXPECT_EQ(window.bsSkinGauge1->Value(), window.bsSkinGauge1->MaxValue());
    }

    // No table the catalogue lists holds the old code in PROVIDER_ID or
    // CENTER_PROVIDERID any more; the vendor's rows carry the new code as
    // their account vendor too (other vendors' rows may keep A001 there).
    auto check = test_support::attachAsSysdba(path);
    // One row for each pair of table and column, so a table with two of the columns is visited
    // twice. The catalogue pads its names with spaces; without TRIM the comparison with
    // "PROVIDER_IDAC" below would not match.
    db::Rows listed = check->query(
        "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
        "RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID') AND "
        "RDB$RELATION_NAME NOT "
        "LIKE 'VIEW%'");
    // Guards the loop: with an empty or very short list its checks would pass without having
    // looked at much.
    ASSERT_GT(listed.data.size(), 30u);
    int moved = 0;
    for (const auto& row : listed.data) {
        const std::string table = " FROM \"" + *row[0] + "\" WHERE ";
        auto count = [&](const std::string& where) {
            return std::stoi(*check->query("SELECT COUNT(*)" + table + where).data[0][0]);
        };
        if (*row[1] == "PROVIDER_IDAC") {
            // A NULL in PROVIDER_IDAC makes the comparison neither true nor false, so such rows
            // are not counted as left behind.
            EXPECT_EQ(count("PROVIDER_ID = 'Z999' AND PROVIDER_IDAC <> 'Z999'"), 0) << *row[0];
        } else {
            EXPECT_EQ(count(*row[1] + " = 'A001'"), 0) << *row[0] << '.' << *row[1];
            moved += count(*row[1] + " = 'Z999'");
        }
    }
    // Finding no old code would prove nothing if the vendor had no rows; this demands that many
    // really arrived under the new code. PROVIDER_IDAC is not part of the sum.
    EXPECT_GT(moved, 100);
}

// Vendor J010 onto A001: both carry the same goods under PROVIDER_GOODS's
// key, so that table (and the view over it) stay behind, and the operator
// is told so; everything else moves.
TEST_F(EndToEndDemoDatabase, MergeReportsTheCollidingTables) {
    vendor_code::merge_password::store("4821");
    app_test::DialogRecorder dialogs;
    app::TFormQuorlan window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(window.CheckBox1, Qt::LeftButton);
    QTest::keyClicks(window.Edit1, "4821");
    window.bsSkinEdit1->setFocus();
    QTest::keyClicks(window.bsSkinEdit1, "J010");
    window.bsSkinEdit2->setFocus();
    QTest::keyClicks(window.bsSkinEdit2, "A001");
    QTest::mouseClick(window.bsSkinButton1, Qt::LeftButton);

    QStringList notices = dialogs.texts(DialogKind::Notice);
    // Both notices are read by index below. The first says that the new code exists, the second,
    // after the merge, names what could not be moved.
    ASSERT_EQ(notices.size(), 2) << notices.join("|").toStdString();
    EXPECT_EQ(notices[0], kExists);
    EXPECT_TRUE(notices[1].startsWith(QStringLiteral("資料合併時下列資料表未能更新：")))
        << notices[1].toStdString();
    EXPECT_TRUE(notices[1].contains("PROVIDER_GOODS")) << notices[1].toStdString();
    EXPECT_TRUE(dialogs.texts(DialogKind::ErrorBox).isEmpty());

    auto check = test_support::attachAsSysdba(path);
    auto count = [&](const std::string& select) { return *check->query(select).data[0][0]; };
    // Both vendors keep their own row: the merge moves what refers to J010 but does not remove the
    // vendor. Counts come back as text, hence the comparison with strings.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PROVIDER WHERE PROVIDER_ID IN ('J010', 'A001')"), "2");
    EXPECT_NE(count("SELECT COUNT(*) FROM PROVIDER_GOODS WHERE PROVIDER_ID = 'J010'"), "0");
    // PURCHASE_ORDER stands for the tables without a collision: a table left behind must not keep
    // the others from moving.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PURCHASE_ORDER WHERE PROVIDER_ID = 'J010'"), "0");
}

}  // namespace
