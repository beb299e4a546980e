#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <stdexcept>

#include "app/Notices.h"
#include "app/SkinButton.h"
#include "app/SkinCheckBox.h"
#include "app/SkinEdit.h"
#include "tests/app/AppTestSupport.h"

namespace {

using app::DialogKind;
using app_test::ModalCloser;
using app_test::refuseOldCode;
using app_test::WindowFixture;

// A control pressed with the mouse while the old code box holds a code, and
// how to tell that the press has acted.
struct Target {
    // Also becomes part of the generated test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    QAbstractButton* (*control)(app::TFormQuorlan&);
    // Only reads state, so it can be asked inside the exit handler as well as after each click.
    bool (*acted)(const app::TFormQuorlan&, const app_test::StandIn&);
};

// The lambdas capture nothing, so they convert to the plain function pointers above. The
// spelled-out return type is needed for that, because the members have more derived types than
// QAbstractButton.
const Target kTargets[] = {
    {"Exit", [](app::TFormQuorlan& w) -> QAbstractButton* { return w.bsSkinButton2; },
     [](const app::TFormQuorlan& w, const app_test::StandIn&) { return !w.isVisible(); }},
    {"OK", [](app::TFormQuorlan& w) -> QAbstractButton* { return w.bsSkinButton1; },
     [](const app::TFormQuorlan&, const app_test::StandIn& s) { return s.updates == 1; }},
    {"AccountAttribution",
     [](app::TFormQuorlan& w) -> QAbstractButton* { return w.bsSkinCheckRadioBox1; },
     [](const app::TFormQuorlan& w, const app_test::StandIn&) {
         return w.bsSkinCheckRadioBox1->isChecked();
     }},
    {"CenterVendor",
     [](app::TFormQuorlan& w) -> QAbstractButton* { return w.bsSkinCheckRadioBox2; },
     [](const app::TFormQuorlan& w, const app_test::StandIn&) {
         return w.bsSkinCheckRadioBox2->isChecked();
     }},
    {"Merge", [](app::TFormQuorlan& w) -> QAbstractButton* { return w.CheckBox1; },
     [](const app::TFormQuorlan& w, const app_test::StandIn&) {
         // A tick alone is not enough here: the press must also have brought Edit1 into view.
         return w.CheckBox1->isChecked() && w.Edit1->isVisible();
     }},
};

// How the lookup that runs inside the focus change ends.
enum class Lookup { SendsFocusBack, Fails };

// GoogleTest finds these overloads by argument lookup and uses them when it prints a parameter.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
void PrintTo(Lookup lookup, std::ostream* out) {
    *out << (lookup == Lookup::Fails ? "lookup fails" : "lookup sends the focus back");
}

class FocusOnPress : public WindowFixture,
                     public ::testing::WithParamInterface<std::tuple<Target, Lookup>> {};

TEST_P(FocusOnPress, FirstPressIsDroppedWhenTheExitHandlerKeepsTheFocusAndTheSecondActs) {
    const auto [target, lookup] = GetParam();
    QAbstractButton* control = target.control(*window);

    // Both flags start false, so a handler that never runs fails the expectations below.
    bool focusArrivedBeforeExit = false;
    bool controlUntouchedDuringExit = false;
    // Runs in the middle of the mouse press, after the focus has moved but before the button goes
    // down. The captured locals outlive both clicks.
    standIn.onExit = [&](vendor_code::VendorCodeForm& form) {
        focusArrivedBeforeExit = QApplication::focusWidget() == control;
        controlUntouchedDuringExit = !control->isDown() && !target.acted(*window, standIn);
        if (lookup == Lookup::Fails) {
            // Throws only while the box still holds a code; an exit from an empty box ends
            // normally.
            if (!form.oldCodeText().empty()) throw std::runtime_error("Lookup failed");
            return;
        }
        refuseOldCode(form);
    };
    focus(window->bsSkinEdit1);
    QTest::keyClicks(window->bsSkinEdit1, QStringLiteral("ZZ9"));

    QTest::mouseClick(control, Qt::LeftButton);
    // Exactly one exit: sending the focus back must not start a second lookup.
    EXPECT_EQ(standIn.exits, 1);
    EXPECT_TRUE(focusArrivedBeforeExit);
    EXPECT_TRUE(controlUntouchedDuringExit);
    EXPECT_FALSE(target.acted(*window, standIn)) << "the first press acted";
    EXPECT_FALSE(control->isDown());
    if (lookup == Lookup::SendsFocusBack) {
        EXPECT_EQ(focusName(), QStringLiteral("bsSkinEdit1"));
        EXPECT_TRUE(window->bsSkinEdit1->text().isEmpty());
        EXPECT_EQ(dialogs.texts(DialogKind::Notice),
                  QStringList{QStringLiteral("原廠商代號不存在目前資料中..!")});
    } else {
        // The text thrown was "Lookup failed"; the error box shows it with a full stop added.
        EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox), QStringList{"Lookup failed."});
    }

    // The same click again, with nothing reset in between. For OK the check is updates == 1, so
    // the two clicks together must have run one update.
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(target.acted(*window, standIn)) << "the second press did not act";
}

INSTANTIATE_TEST_SUITE_P(Targets, FocusOnPress,
                         ::testing::Combine(::testing::ValuesIn(kTargets),
                                            ::testing::Values(Lookup::SendsFocusBack,
                                                              Lookup::Fails)),
                         [](const auto& test) {
                             // Five targets with two endings make ten tests, with names such as
                             // Exit_LookupFails and Merge_FocusSentBack.
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) == Lookup::Fails ? "_LookupFails"
                                                                              : "_FocusSentBack");
                         });

class FocusOnPressExit : public WindowFixture {};

TEST_F(FocusOnPressExit, FiresOnlyWhenTheFocusMovesToAnotherControlOfTheWindow) {
    QWidget otherWindow;
    otherWindow.resize(120, 80);
    const struct {
        const char* how;
        std::function<void()> moveFocus;
        int exits;
    } cases[] = {
        {"Tab", [&] { QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab); }, 1},
        {"click into the new code box",
         [&] { QTest::mouseClick(window->bsSkinEdit2, Qt::LeftButton); }, 1},
        {"another window activated",
         [&] {
             // A failed ASSERT here returns from the lambda only, so the loop still goes on to
             // compare the exit count.
             otherWindow.show();
             otherWindow.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
         },
         0},
        {"a notice opens over the window",
         [&] {
             // The closer must be in place before ShowNotice, because the dialog is answered while
             // that call is still running.
             app_test::RealDialogs real;
             ModalCloser closer([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
             app::ShowNotice(*window->bsSkinMessage1, QStringLiteral("notice"));
             EXPECT_TRUE(closer.answered());
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Undoes what the previous case left behind. The counter is cleared last, since hiding,
        // activating and focusing can move the focus themselves and must not be counted.
        otherWindow.hide();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        focus(window->bsSkinEdit1);
        standIn.exits = 0;
        c.moveFocus();
        EXPECT_EQ(standIn.exits, c.exits);
    }
}

class FocusOnPressKey : public WindowFixture {
protected:
    // What a key can have done: updates run, window open, account option ticked.
    std::string state() const {
        // One string for all three facts, so a mismatch shows the whole state at once. The bools
        // print as 0 or 1.
        return "updates=" + std::to_string(standIn.updates) +
               " open=" + std::to_string(window->isVisible()) +
               " ticked=" + std::to_string(window->bsSkinCheckRadioBox1->isChecked());
    }
};

TEST_F(FocusOnPressKey, EnterAndEscapeDoNothingOutsideAFocusedButton) {
    // The first five rows expect no change, the last four expect the focused control to act.
    // Key_Return is the main key and Key_Enter the one on the keypad, so both are tried.
    const struct {
        const char* focus;
        Qt::Key key;
        const char* after;
    } cases[] = {
        {"bsSkinEdit2", Qt::Key_Return, "updates=0 open=1 ticked=0"},
        {"bsSkinEdit2", Qt::Key_Enter, "updates=0 open=1 ticked=0"},
        {"bsSkinEdit1", Qt::Key_Escape, "updates=0 open=1 ticked=0"},
        {"bsSkinButton2", Qt::Key_Escape, "updates=0 open=1 ticked=0"},
        {"CheckBox1", Qt::Key_Return, "updates=0 open=1 ticked=0"},
        {"bsSkinButton1", Qt::Key_Return, "updates=1 open=1 ticked=0"},
        {"bsSkinButton1", Qt::Key_Space, "updates=1 open=1 ticked=0"},
        {"bsSkinCheckRadioBox1", Qt::Key_Space, "updates=0 open=1 ticked=1"},
        {"bsSkinButton2", Qt::Key_Enter, "updates=0 open=0 ticked=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
        // Each row needs a fresh start: both OK rows expect updates=1, not 2 for the second. The
        // control is looked up by name only after this, so the pointer belongs to the window now
        // open.
        reopen();
        auto* target = window->findChild<QWidget*>(QLatin1String(c.focus));
        focus(target);
        QTest::keyClick(target, c.key);
        EXPECT_EQ(state(), c.after);
    }
}

}  // namespace
