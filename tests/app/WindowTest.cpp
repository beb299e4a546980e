/*
 * Drives the real window with mouse, key and resize events and checks its start state, layout, tab
 * order, text boxes, rolling up and dragging. Each test gets a fresh fixture and so a fresh
 * window, but the cases in a test's table run one after another on the same window and start from
 * what the last one left. Child widgets are mostly found by object name, which makes those names
 * part of what is tested. Where the update button is pressed, a callback set on standIn supplies
 * the work, so the texts shown come from the test itself.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include "app/CompressedStoredSkin.h"
#include "app/SkinButton.h"
#include "app/SkinCheckBox.h"
#include "app/SkinEdit.h"
#include "app/SkinForm.h"
#include "app/SkinGauge.h"
#include "app/SkinPanel.h"
#include "tests/app/AppTestSupport.h"
#include "vendor_code/VendorCodeForm.h"

namespace {

using app::SkinEdit;
using app::SkinForm;
using app::TFormQuorlan;
using app_test::WindowFixture;

// Adds lookups for the parts that belong to the skinned frame. Both lookups return null when no
// child has the name, so a test must check before using a result that might be missing.
class Window : public WindowFixture {
protected:
    QWidget* clientArea() const {
        return window->findChild<QWidget*>(QStringLiteral("clientArea"));
    }

    // Takes the size wanted for the client area and lets SkinForm add the caption bar and borders.
    // Resizing the window to the bare numbers would leave the client area smaller than the case
    // asks for.
    void resizeClient(int width, int height) {
        window->resize(SkinForm::windowSizeFor(QSize(width, height)));
    }

    QToolButton* frameButton(const char* name) const {
        return window->findChild<QToolButton*>(QLatin1String(name));
    }
};

TEST_F(Window, StartState) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("廠商代碼更新"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("captionText"))->text(),
              QStringLiteral("廠商代碼更新"));
    // Without the system's own frame, the caption, the borders and the dragging are the program's
    // work, which is why later tests cover them.
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(clientArea()->size(), QSize(507, 215));

    EXPECT_FALSE(window->Edit1->isVisible());
    EXPECT_FALSE(window->CheckBox1->isChecked());
    EXPECT_FALSE(window->bsSkinCheckRadioBox1->isChecked());
    EXPECT_FALSE(window->bsSkinCheckRadioBox2->isChecked());
    // A braced list needs one element type, so the skin edits are cast to the QLineEdit pointer
    // type that Edit1 already has.
    for (QLineEdit* box : {static_cast<QLineEdit*>(window->bsSkinEdit1),
                           static_cast<QLineEdit*>(window->bsSkinEdit2),
                           static_cast<QLineEdit*>(window->bsSkinEdit3), window->Edit1})
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    EXPECT_EQ(window->bsSkinGauge1->MinValue(), 0);
    EXPECT_EQ(window->bsSkinGauge1->MaxValue(), 100);
    EXPECT_EQ(window->bsSkinGauge1->Value(), 50);
    EXPECT_EQ(focusName(), QStringLiteral("CheckBox1"));

    // displayText() is what the user sees, while text() would give back the typed characters.
    // Three characters must show as three asterisks, whatever mask character the platform style
    // prefers.
    window->Edit1->setText(QStringLiteral("ab9"));
    EXPECT_EQ(window->Edit1->displayText(), QStringLiteral("***"));
    EXPECT_TRUE(window->bsCompressedStoredSkin1->storedCompressed());
}

// The three bands fill the client area from top to bottom: 41 + 133 + 41 = 215. Positions are
// relative to the parent widget, so each row names its band too; the same rectangle in another
// band would be another place on screen.
TEST_F(Window, ControlsSitInTheirBandsAtTheDesignedSize) {
    const struct {
        const char* name;
        const char* band;
        QRect geometry;
        const char* caption;
    } controls[] = {
        {"bsSkinPanel1", "clientArea", {0, 0, 507, 41}, nullptr},
        {"bsSkinPanel2", "clientArea", {0, 41, 507, 133}, nullptr},
        {"bsSkinPanel3", "clientArea", {0, 174, 507, 41}, nullptr},
        {"CheckBox1", "bsSkinPanel1", {386, 16, 97, 17}, "資料合併"},
        {"Edit1", "bsSkinPanel1", {288, 12, 89, 21}, nullptr},
        {"bsSkinLabel1", "bsSkinPanel2", {32, 24, 75, 21}, "原廠商編號"},
        {"bsSkinLabel2", "bsSkinPanel2", {32, 56, 75, 21}, "新廠商編號"},
        {"bsSkinEdit1", "bsSkinPanel2", {128, 24, 121, 20}, nullptr},
        {"bsSkinEdit2", "bsSkinPanel2", {128, 56, 121, 20}, nullptr},
        {"bsSkinEdit3", "bsSkinPanel2", {248, 24, 217, 20}, nullptr},
        {"bsSkinGauge1", "bsSkinPanel2", {1, 112, 505, 20}, nullptr},
        {"bsSkinCheckRadioBox1", "bsSkinPanel2", {264, 80, 105, 25}, "帳款歸屬異動"},
        {"bsSkinCheckRadioBox2", "bsSkinPanel2", {376, 80, 105, 25}, "中心廠編異動"},
        {"bsSkinButton1", "bsSkinPanel3", {160, 8, 75, 25}, "確定"},
        {"bsSkinButton2", "bsSkinPanel3", {272, 8, 75, 25}, "離開"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const auto* control = window->findChild<QWidget*>(QLatin1String(c.name));
        // Stops the test here, as the lines below use the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QLatin1String(c.band));
        EXPECT_EQ(control->geometry(), c.geometry);
        if (c.caption == nullptr) continue;
        // Labels, check boxes and buttons share no base class with a text() method, but each has a
        // "text" property. A missing property would give an empty string and fail the comparison.
        const QString caption = control->property("text").toString();
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
    }
}

// CheckBox1 stands at both ends of the list, so the test also proves that Tab wraps round from the
// last button to the first control.
TEST_F(Window, TabOrderWithAndWithoutThePasswordBox) {
    const QStringList withoutPassword = {
        "CheckBox1",     "bsSkinEdit1",          "bsSkinEdit2",
        "bsSkinEdit3",   "bsSkinCheckRadioBox1", "bsSkinCheckRadioBox2",
        "bsSkinButton1", "bsSkinButton2",        "CheckBox1"};
    QStringList withPassword = withoutPassword;
    // Index 1 puts the password box straight after the check box that shows it; the rest of the
    // order is the same.
    withPassword.insert(1, "Edit1");

    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "password box shown" : "password box hidden");
        window->CheckBox1->setChecked(merge);
        // Both passes must start from the same control, wherever the previous pass left the focus.
        focus(window->CheckBox1);
        const QStringList& expected = merge ? withPassword : withoutPassword;
        QStringList visited = {focusName()};
        // The length limit ends the walk even if Tab circles among a few controls. Losing the
        // focus ends it early, and the shorter list then fails the comparison instead of a key
        // being sent to a null widget.
        while (visited.size() < expected.size() && QApplication::focusWidget() != nullptr) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focusName();
        }
        EXPECT_EQ(visited, expected);
    }
}

// Three toggles in a row: the first click shows the box, the second hides it, and the space bar
// shows it again. Hiding must not clear the text, and the keyboard must have the same effect as
// the mouse.
TEST_F(Window, MergeOptionShowsAndHidesThePasswordKeepingItsText) {
    QTest::mouseClick(window->CheckBox1, Qt::LeftButton);
    ASSERT_TRUE(window->Edit1->isVisible());
    QTest::keyClicks(window->Edit1, QStringLiteral("s3cret"));

    QTest::mouseClick(window->CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(window->Edit1->isVisible());
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("s3cret"));

    QTest::keyClick(window->CheckBox1, Qt::Key_Space);
    EXPECT_TRUE(window->Edit1->isVisible());
    EXPECT_EQ(window->Edit1->text(), QStringLiteral("s3cret"));
}

// A vendor's name arrives padded with blanks to its column's width, longer than the box. Whatever
// the program puts in a box is shown from its first character, padding kept, not scrolled to
// the blanks at its end.
TEST_F(Window, TextTheProgramPutsInABoxIsShownFromItsStart) {
    const QString start = QStringLiteral("味全");
    // 2 + 10 characters and 28 blanks make 40, far more than the narrowest box can show, so a box
    // scrolled to its end would show blanks.
    const QString padded = start + QStringLiteral("食品工業股份有限公司") + QString(28, u' ');
    using Setter = void (vendor_code::VendorCodeForm::*)(const std::string&);
    // The three setters have the same signature, so a member pointer lets one loop test each box
    // through the form's own method instead of calling setText directly.
    const struct {
        SkinEdit* box;
        Setter set;
    } cases[] = {
        {window->bsSkinEdit1, &vendor_code::VendorCodeForm::setOldCodeText},
        {window->bsSkinEdit2, &vendor_code::VendorCodeForm::setNewCodeText},
        {window->bsSkinEdit3, &vendor_code::VendorCodeForm::setVendorName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        // Set before the click, because the click runs it. It holds references to this test's
        // locals, so it must not be called once the test has ended.
        standIn.onUpdate = [&](vendor_code::VendorCodeForm& form) {
            (form.*c.set)(padded.toStdString());
        };
        QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton);
        // The comparison of images below means nothing unless the padded text really arrived, so a
        // mismatch ends the test.
        ASSERT_EQ(c.box->text(), padded);
        EXPECT_EQ(c.box->cursorPosition(), 0);

        // The box as shown, beside the same box holding only the name's first characters, which
        // fit without scrolling. Neither has the focus, so no caret is drawn.
        ASSERT_FALSE(c.box->hasFocus());
        const QImage shown = c.box->grab().toImage();
        c.box->setText(start);
        const QImage expected = c.box->grab().toImage();
        // Only the strip from the left edge to the end of the first two characters is compared.
        // Further right the pictures differ rightly, since the full name goes on where the short
        // text stops.
        const QRect startArea(
            0, 0, c.box->textMargins().left() + c.box->fontMetrics().horizontalAdvance(start),
            c.box->height());
        EXPECT_TRUE(shown.copy(startArea) == expected.copy(startArea))
            << "the box does not show the text's first characters at its left";
    }
}

// The top and bottom bands keep their height of 41 and the middle takes the rest: for a client
// height of 315, 315 - 82 = 233, which puts the bottom band at 41 + 233 = 274. The gauge stays 21
// above the end of the middle band, 233 - 21 = 212, and is 2 narrower than the client area.
TEST_F(Window, ResizingGrowsTheMiddleBandAndStretchesTheGauge) {
    const struct {
        QSize client;
        QRect middle;
        QRect bottom;
        QRect gauge;
    } cases[] = {
        {{507, 215}, {0, 41, 507, 133}, {0, 174, 507, 41}, {1, 112, 505, 20}},
        {{707, 315}, {0, 41, 707, 233}, {0, 274, 707, 41}, {1, 212, 705, 20}},
        {{607, 215}, {0, 41, 607, 133}, {0, 174, 607, 41}, {1, 112, 605, 20}},
        // Smaller than its content: the controls are clipped, never squeezed.
        {{300, 150}, {0, 41, 300, 68}, {0, 109, 300, 41}, {1, 47, 298, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.width() << "x" << c.client.height());
        resizeClient(c.client.width(), c.client.height());
        EXPECT_EQ(clientArea()->size(), c.client);
        EXPECT_EQ(window->bsSkinPanel1->geometry(), QRect(0, 0, c.client.width(), 41));
        EXPECT_EQ(window->bsSkinPanel2->geometry(), c.middle);
        EXPECT_EQ(window->bsSkinPanel3->geometry(), c.bottom);
        EXPECT_EQ(window->bsSkinGauge1->geometry(), c.gauge);
        // These four controls stay put in each case. At a client width of 300 the check box at x =
        // 386 lies wholly outside its band.
        EXPECT_EQ(window->CheckBox1->geometry(), QRect(386, 16, 97, 17));
        EXPECT_EQ(window->bsSkinEdit3->geometry(), QRect(248, 24, 217, 20));
        EXPECT_EQ(window->bsSkinCheckRadioBox2->geometry(), QRect(376, 80, 105, 25));
        EXPECT_EQ(window->bsSkinButton2->geometry(), QRect(272, 8, 75, 25));
    }
}

TEST_F(Window, RollUpLeavesTheCaptionBarAndRollDownGivesTheHeightBack) {
    // A size other than the starting one, so that rolling down to a fixed default height would be
    // noticed.
    resizeClient(560, 260);
    const QSize unrolled = window->size();
    QToolButton* rollUp = frameButton("rollUpButton");
    ASSERT_NE(rollUp, nullptr);

    QTest::mouseClick(rollUp, Qt::LeftButton);
    EXPECT_EQ(window->size(), QSize(unrolled.width(), SkinForm::rolledUpHeight()));
    EXPECT_EQ(clientArea()->height(), 0);
    EXPECT_TRUE(window->bsBusinessSkinForm1->isVisible());
    // QRect::bottom() is the last row inside the rectangle, hence the 1. The sum says that the
    // window ends one border below the caption bar, with no strip left between.
    EXPECT_EQ(window->bsBusinessSkinForm1->geometry().bottom() + 1 + SkinForm::kBorder,
              window->height());

    QTest::mouseClick(rollUp, Qt::LeftButton);
    EXPECT_EQ(window->size(), unrolled);
    EXPECT_EQ(clientArea()->size(), QSize(560, 260));
}

// Sends press, move and release straight to the widget under the grip. An edge follows only its
// own axis: dragging the right edge by (40, 25) widens the window by 40 and ignores the 25. A
// corner follows both axes, and the caption shifts all four sides equally, which keeps the size.
TEST_F(Window, DraggingEdgesResizesAndDraggingTheCaptionMoves) {
    enum Grip { RightEdge, BottomEdge, LeftEdge, TopLeftCorner, Caption };
    const struct {
        const char* name;
        Grip grip;
        QPoint drag;
        QMargins change;  // how each side of the window moved: left, top, right, bottom
    } cases[] = {
        {"right edge", RightEdge, {40, 25}, {0, 0, 40, 0}},
        {"bottom edge", BottomEdge, {25, 30}, {0, 0, 0, 30}},
        {"left edge", LeftEdge, {-20, 5}, {-20, 0, 0, 0}},
        {"top-left corner", TopLeftCorner, {-10, -15}, {-10, -15, 0, 0}},
        {"caption", Caption, {33, 21}, {33, 21, 33, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, as the window stays where the previous drag put it.
        const QRect before = window->geometry();
        QWidget* target = window.get();
        QPoint local;
        switch (c.grip) {
            case RightEdge:
                // Two pixels in from the outer side, and halfway along it, so that the point hits
                // the edge and not a corner.
                local = {before.width() - 2, before.height() / 2};
                break;
            case BottomEdge:
                local = {before.width() / 2, before.height() - 2};
                break;
            case LeftEdge:
                local = {1, before.height() / 2};
                break;
            case TopLeftCorner:
                local = {1, 1};
                break;
            case Caption:
                // The caption bar is a widget of its own, so it gets the events, and the point is
                // in its coordinates.
                target = window->bsBusinessSkinForm1;
                local = {120, SkinForm::kCaptionHeight / 2};
                break;
        }
        // Worked out once, before the window moves. The later events add the drag to this fixed
        // screen point, as a real pointer would, even though the widget may have moved beneath it.
        const QPoint global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // For a move, Qt wants no button as the cause and the held button in the state, or it
        // would not count as a drag.
        QMouseEvent move(QEvent::MouseMove, local + c.drag, global + c.drag, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + c.drag, global + c.drag,
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);

        const QRect after = window->geometry();
        EXPECT_EQ(QMargins(after.left() - before.left(), after.top() - before.top(),
                           after.right() - before.right(), after.bottom() - before.bottom()),
                  c.change);
        // The window size for an empty client area is the frame alone; taking it off leaves what
        // the client area must have after the drag.
        EXPECT_EQ(clientArea()->size(), after.size() - (SkinForm::windowSizeFor({0, 0})));
    }
}

}  // namespace
