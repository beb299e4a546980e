// A few of the faults and bad codes again, through the real window: keys
// typed, OK pressed with the mouse, the dialogs answered by the recorder.
// What matters here is what the operator sees (the error box, the boxes
// keeping what was typed) and that the window goes on working.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/SkinButton.h"
#include "app/SkinEdit.h"
#include "app/SkinGauge.h"
#include "app/TestHooks.h"
#include "tests/app/AppTestSupport.h"
#include "tests/reliability/CodeShop.h"
#include "tests/reliability/ServerShop.h"
#include "tests/support/Figures.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"

using app::DialogKind;
using reliability_test::renamedToZ;
using test_support::PrivateServer;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::with;
using testing::MatchesRegex;

namespace {

// The window's form with its gauge tripping at a value; everything else
// goes to the window.
class TrippingWindowForm : public vendor_code::VendorCodeForm {
public:
    // The window's gauge is fetched once, here, and kept by reference with the window itself, so
    // both must outlive this form. An empty trip is allowed and never called.
    TrippingWindowForm(vendor_code::VendorCodeForm& window, int at, std::function<void()> trip)
        : m_window(window), m_gauge(window.progressGauge(), at, std::move(trip)) {}

    std::string oldCodeText() const override { return m_window.oldCodeText(); }
    void setOldCodeText(const std::string& text) override { m_window.setOldCodeText(text); }
    std::string newCodeText() const override { return m_window.newCodeText(); }
    void setNewCodeText(const std::string& text) override { m_window.setNewCodeText(text); }
    void setVendorName(const std::string& text) override { m_window.setVendorName(text); }
    std::string mergePasswordText() const override { return m_window.mergePasswordText(); }
    bool mergeTicked() const override { return m_window.mergeTicked(); }
    bool accountAttributionTicked() const override { return m_window.accountAttributionTicked(); }
    bool centerVendorTicked() const override { return m_window.centerVendorTicked(); }
    void focusOldCode() override { m_window.focusOldCode(); }
    // The one override that does not hand over the window's own object: the caller gets the
    // wrapper, so each value it sets passes through the check for the trip.
    vendor_code::Gauge& progressGauge() override { return m_gauge; }
    void ShowNotice(const std::string& text) override { m_window.ShowNotice(text); }
    void ShowPlainWarning(const std::string& text) override { m_window.ShowPlainWarning(text); }
    bool askYesNo(const std::string& text) override { return m_window.askYesNo(text); }
    std::optional<std::string> askPassword(const std::string& text) override {
        return m_window.askPassword(text);
    }

private:
    // Keeps no value of its own. Range and position are read from the shown gauge, so the display
    // and the check for the trip cannot disagree.
    class Gauge : public vendor_code::Gauge {
    public:
        Gauge(vendor_code::Gauge& shown, int at, std::function<void()> trip)
            : m_shown(shown), m_at(at), m_trip(std::move(trip)) {}
        int MinValue() const override { return m_shown.MinValue(); }
        int MaxValue() const override { return m_shown.MaxValue(); }
        void SetMaxValue(int value) override { m_shown.SetMaxValue(value); }
        int Value() const override { return m_shown.Value(); }
        void SetValue(int value) override {
            // Set first, then read back below: the window already shows the value when the trip
            // runs. A server killed at 3 therefore leaves the gauge standing at 3.
            m_shown.SetValue(value);
            // The function is taken out of m_trip before it is called, so it runs once even if the
            // gauge reaches the value again or the trip throws. A second update passing 3 finds
            // m_trip empty and goes on.
            if (Value() == m_at && m_trip) std::exchange(m_trip, nullptr)();
        }

    private:
        vendor_code::Gauge& m_shown;
        int m_at;
        std::function<void()> m_trip;
    };

    vendor_code::VendorCodeForm& m_window;
    Gauge m_gauge;
};

// The tool's own maintenance behind the window's events while it lives, seeing
// a gauge that trips once, at a value, over the whole life of the window.
class TrippingEvents {
public:
    TrippingEvents(int at, std::function<void()> trip)
        : m_at(at),
          m_trip(std::move(trip)),
          m_previous(app::setEventHook([this](app::WindowEvent event, db::DataAccess& data,
                                              vendor_code::VendorCodeForm& window) {
              // The window's form is known only when an event brings it, so the wrapper is built
              // at the first one and then kept. Rebuilding it for each event would lose the fact
              // that the trip was spent. It stays bound to that first window, so one of these
              // objects serves one window.
              if (!m_form) m_form.emplace(window, m_at, std::move(m_trip));
              // Made anew for each event on the data access that came with it; what carries over
              // from one event to the next is the form.
              vendor_code::VendorCodeMaintenance maintenance(data, *m_form);
              // Any event other than leaving the old code box is run as a press of OK.
              if (event == app::WindowEvent::OldCodeExit) {
                  maintenance.oldCodeExit();
              } else {
                  maintenance.updateClick();
              }
          })) {}
    // The hook holds a pointer to this object, so it must be replaced before the object goes. The
    // same pointer is why copying is ruled out below.
    ~TrippingEvents() { app::setEventHook(std::move(m_previous)); }
    TrippingEvents(const TrippingEvents&) = delete;
    TrippingEvents& operator=(const TrippingEvents&) = delete;

private:
    int m_at;
    std::function<void()> m_trip;
    std::optional<TrippingWindowForm> m_form;
    app::EventHook m_previous;
};

// Members are destroyed in reverse order: the window goes first, while the dialog recorder and the
// settings folder still exist.
class ThroughTheWindow : public testing::Test {
protected:
    // The window on definition files named by this test's user settings.
    void open(const std::string& connections, const std::string& drivers) {
        ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
        std::filesystem::create_directories(m_home.path() + "/quorlan");
        // The folder, the settings file and XDG_CONFIG_HOME are all in place before the window is
        // constructed, so it can read its settings as early as it likes.
        test_support::writeFile(m_home.path() + "/quorlan/quorlan.ini",
                                "[DBExpress]\nConnection Registry File=" + connections +
                                    "\nDriver Registry File=" + drivers + "\n");
        window = std::make_unique<app::TFormQuorlan>();
        window->show();
        // A failed ASSERT in a helper like this leaves the helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void type(QWidget* box, const QString& text) {
        // The click moves the focus as an operator would, so the box typed into before is left at
        // this point. The check that follows matters because keyClicks sends its keys to the box
        // whether it has the focus or not.
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), box);
        QTest::keyClicks(box, text);
    }
    // As an operator pastes what the keyboard cannot type.
    void paste(QLineEdit* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // Pasting inserts at the caret, so this holds only for a box that was empty before. It
        // also shows that the box took the whole text, ten thousand characters included, without
        // cutting it.
        ASSERT_EQ(box->text(), text);
    }
    void pressOk() { QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton); }

    // The window is still there and answers: OK is up, a box takes keys.
    void expectUsable() {
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->bsSkinButton1->isDown());
        window->bsSkinEdit3->setFocus();
        // The caret is where the program left it, before the name it filled in.
        QTest::keyClick(window->bsSkinEdit3, Qt::Key_End);
        // Types into the vendor name box and then empties it, so a test must check the name shown
        // there before it calls expectUsable.
        QTest::keyClicks(window->bsSkinEdit3, "x");
        EXPECT_TRUE(window->bsSkinEdit3->text().endsWith("x"));
        window->bsSkinEdit3->clear();
    }

    TempDir m_home;
    app_test::DialogRecorder dialogs;
    std::unique_ptr<app::TFormQuorlan> window;
};

class WindowFault : public ThroughTheWindow {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests can use m_shop without
        // checking it for null.
        if (auto why = PrivateServer::unavailable()) GTEST_SKIP() << *why;
        m_shop = std::make_unique<reliability_test::ServerShop>();
        m_before = m_shop->rows();
    }
    std::unique_ptr<reliability_test::ServerShop> m_shop;
    Snapshot m_before;
};

TEST_F(WindowFault, ServerKilledInTheMiddleOfAnUpdate) {
    PrivateServer& server = m_shop->server();
    // Must be in place before OK is pressed. Being local to the test, it is destroyed before the
    // fixture's window, to which its form refers.
    const TrippingEvents tripping(3, [&server] { server.kill(); });
    open(m_shop->writeDefinitions(), m_shop->driverFile());
    type(window->bsSkinEdit1, "A");
    type(window->bsSkinEdit2, "Z");
    pressOk();

    const QStringList boxes = dialogs.texts(DialogKind::ErrorBox);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_THAT(boxes[0].toStdString(), MatchesRegex(reliability_test::kLostServerText));
    // The gauge stays where the fault caught it, neither put back nor run on to its end.
    EXPECT_EQ(window->bsSkinGauge1->Value(), 3);
    EXPECT_EQ(window->bsSkinEdit1->text(), "A");
    EXPECT_EQ(window->bsSkinEdit2->text(), "Z");
    expectUsable();

    server.resume();
    // Just A_ONE and B_TWO were permanent when the server died. The comparison starts from the
    // rows before the update, so a change left anywhere else fails it too.
    test_support::expectRows(with(m_before, renamedToZ({"A_ONE", "B_TWO"})), m_shop->rows(),
                             "after the kill");
    // Nothing is retyped: the boxes still hold A and Z, and the trip is spent, so this run gets
    // past 3 and finishes what the first one left.
    pressOk();
    // The recorder keeps the boxes of the whole test, so a count still at 1 means that the second
    // press raised none.
    EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox).size(), 1);
    EXPECT_EQ(window->bsSkinGauge1->Value(), window->bsSkinGauge1->MaxValue());
    test_support::expectRows(
        with(m_before, renamedToZ({"A_ONE", "B_TWO", "C_THREE", "D_FOUR", "E_FIVE", "PROVIDER"})),
        m_shop->rows(), "after the second press");
    // Counted only when no expectation failed; a failed ASSERT in the test body returns before
    // this line.
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

TEST_F(WindowFault, ServerUnreachableAtTheFirstLookup) {
    // Killed before the window exists, so opening the window has to succeed without a server, and
    // the lookup is what reports the fault.
    m_shop->server().kill();
    open(m_shop->writeDefinitions(), m_shop->driverFile());
    // A known text in the name box, to show that a failed lookup neither clears nor replaces it.
    window->bsSkinEdit3->setText("earlier");
    type(window->bsSkinEdit1, "A");
    QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);

    EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox),
              QStringList{QString::fromUtf8(reliability_test::kServerUnreachableText)});
    EXPECT_TRUE(dialogs.texts(DialogKind::Notice).isEmpty());
    EXPECT_EQ(window->bsSkinEdit1->text(), "A");
    EXPECT_EQ(window->bsSkinEdit3->text(), "earlier");
    expectUsable();

    m_shop->server().resume();
    // expectUsable left the focus in the name box. Going back to the old code box and leaving it
    // again repeats the lookup for the A still there.
    window->bsSkinEdit1->setFocus();
    QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);
    // The name is expected with its four trailing blanks: the box shows it untrimmed.
    EXPECT_EQ(window->bsSkinEdit3->text(), QStringLiteral("甲廠商    "));
    EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox).size(), 1);
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

// Typed into the old code box and left with Tab, or typed into the new code
// box under the old code A and sent with OK.
struct WindowCodeCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* code;  // UTF-8
    bool intoOldBox;
    bool pasted;        // what a keyboard does not type is pasted
    // Must match the whole text, not a part of it. With nullptr, the run must raise no error box
    // at all.
    const char* error;  // the error box's text (a pattern), or nullptr
    // Compared exactly, not as a pattern; nullptr means that no notice may appear.
    const char* notice;
    const char* vendorName;  // shown after the lookup, or nullptr
    // The expected rows are built from `code`, so this cannot be combined with `utf16`.
    bool storedForA;         // A's rows now carry the code
    // The code as UTF-16 where UTF-8 cannot write it (half of a surrogate
    // pair, as a clipboard can hold it); `code` is then unused.
    const char16_t* utf16 = nullptr;
};

// GoogleTest finds this by the argument's type and prints the name in a failure message instead of
// the raw bytes of the struct.
void PrintTo(const WindowCodeCase& c, std::ostream* os) { *os << c.name; }

class WindowCode : public ThroughTheWindow, public testing::WithParamInterface<WindowCodeCase> {
protected:
    void SetUp() override {
        open(m_database.writeDefinitions(), m_database.dir().file("dbxdrivers.ini"));
    }
    test_support::TestDatabase m_database{reliability_test::kCodeShop};
};

TEST_P(WindowCode, EndsAsForTheLogicAlone) {
    const WindowCodeCase& c = GetParam();
    const Snapshot before = test_support::snapshot(m_database.admin());
    const QString code =
        c.utf16 != nullptr ? QString::fromUtf16(c.utf16) : QString::fromUtf8(c.code);
    // Counted before the outcome is known, unlike the survived faults.
    ++test_support::figures().badInputsTried;
    auto enter = [&](QLineEdit* box) {
        if (c.pasted) {
            paste(box, code);
        } else {
            type(box, code);
        }
    };
    if (c.intoOldBox) {
        enter(window->bsSkinEdit1);
        // Leaving the box with Tab is what starts the lookup; OK is not pressed in these cases.
        QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);
    } else {
        type(window->bsSkinEdit1, "A");
        enter(window->bsSkinEdit2);
        pressOk();
    }

    const QStringList boxes = dialogs.texts(DialogKind::ErrorBox);
    if (c.error != nullptr) {
        // An ASSERT, since boxes[0] below needs an entry to exist.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_THAT(boxes[0].toStdString(), MatchesRegex(c.error));
        // The box keeps what was typed.
        EXPECT_EQ((c.intoOldBox ? window->bsSkinEdit1 : window->bsSkinEdit2)->text(), code);
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    }
    EXPECT_EQ(dialogs.texts(DialogKind::Notice),
              c.notice ? QStringList{QString::fromUtf8(c.notice)} : QStringList{});
    if (c.vendorName != nullptr) {
        EXPECT_EQ(window->bsSkinEdit3->text(), QString::fromUtf8(c.vendorName));
    }
    Snapshot expected = before;
    if (c.storedForA) {
        // The rows that hold the code A. For "A'--" all three must carry those four characters as
        // they are, the quote and the dashes being data and not SQL; without storedForA the table
        // must equal the first snapshot.
        for (const char* row : {"GOODS g01", "GOODS g10", "PROVIDER p1"}) {
            expected[row]["PROVIDER_ID"] = test_support::stored(c.code);
        }
    }
    test_support::expectRows(expected, test_support::snapshot(m_database.admin()),
                             "after the window's run");
    expectUsable();
}

// U+D55C is the first character of the pasted text "한국"; the message names that one and not the
// second. Plus sign and full stop are escaped because this is a pattern.
const char* const kHangulBox =
    "The text contains the character U\\+D55C, which code page CP950 cannot represent\\.";
// One code point, not the two surrogate halves in which Qt holds it. The "A" before it is
// representable and goes unmentioned.
const char* const kEmojiBox =
    "The text contains the character U\\+1F600, which code page CP950 cannot represent\\.";
// The class covers both halves used in the cases: D800, the first half of a pair, and DC00, the
// second.
const char* const kHalfPairBox =
    "The text contains the character U\\+D[89A-F]00, which code page CP950 cannot represent\\.";
// This one comes from the server: plain letters pass the code page, and the length is refused
// there, 10000 against 12.
const char* const kTooLongBox =
    "Unable to execute the statement\nSQL Server Error: Dynamic SQL Error\nSQL error code = "
    "-303\narithmetic exception, numeric overflow, or string truncation\nstring right "
    "truncation\nexpected length 12, actual 10000\\.";
// The cases keep only the pointer from c_str(), so the string must be defined before them and live
// as long as the tests run.
const std::string kTenThousand(10000, 'A');

// Four cases go through the old code box and four through the new one. Only the last changes rows;
// "   " as a new code, for example, ends in a notice, with no error box and the table untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCode,
    testing::Values(
        WindowCodeCase{"QuoteLookedUp", "a'b", true, false, nullptr, nullptr, "引號廠商", false},
        WindowCodeCase{"OutsideCodePage950LookedUp", "한국", true, true, kHangulBox, nullptr,
                       nullptr, false},
        WindowCodeCase{"TenThousandCharactersLookedUp", kTenThousand.c_str(), true, true,
                       kTooLongBox, nullptr, nullptr, false},
        WindowCodeCase{"BlanksOnlyAsNewCode", "   ", false, false, nullptr,
                       vendor_code::kNewCodeBlank, nullptr, false},
        WindowCodeCase{"EmojiAsNewCode", "A😀", false, true, kEmojiBox, nullptr, nullptr, false},
        // Not a "?" in its place: "A?" would be a vendor's code like any other.
        WindowCodeCase{"HalfASurrogatePairAsNewCode", "", false, true, kHalfPairBox, nullptr,
                       nullptr, false, u"A\xD800"},
        WindowCodeCase{"HalfASurrogatePairLookedUp", "", true, true, kHalfPairBox, nullptr, nullptr,
                       false, u"50\xDC00"},
        WindowCodeCase{"QuoteCommentAsNewCode", "A'--", false, false, nullptr, nullptr, nullptr,
                       true}),
    [](const testing::TestParamInfo<WindowCodeCase>& p) { return std::string(p.param.name); });

}  // namespace
