/*
 * Opens the skinned notice and the plain warning box for real and checks their content, their size
 * and the ways to close them. The call that shows a dialog returns only once it is closed, so each
 * test first sets up a ModalCloser whose callback notes what the dialog shows and then closes it.
 * The expectations run after the call has returned, on the values noted.
 */
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "app/Notices.h"
#include "app/SkinMessage.h"
#include "tests/app/AppTestSupport.h"

namespace {

using app_test::ModalCloser;
using app_test::RealDialogs;
using app_test::WindowFixture;

// The traces print these as numbers: 0 is Enter, 1 Escape, 2 the OK button and 3 the frame's close
// button.
enum class Close { Enter, Escape, OkButton, FrameCloseButton };

// What the operator saw of a dialog.
struct Seen {
    QString caption;
    QString text;
    QStringList buttons;
    // The flags start false, so anything the callback does not find counts as missing.
    bool okIsDefault = false;
    bool warningIcon = false;
    bool oneLine = false;
    QStringList frameButtons;
};

void close(QWidget* dialog, Close how) {
    // QTest delivers a key straight to the widget it is given, so the key goes where the
    // operator's would: to the dialog's focused child, or to the dialog itself if none has the
    // focus.
    QWidget* focused = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
    switch (how) {
        case Close::Enter:
            QTest::keyClick(focused, Qt::Key_Return);
            break;
        case Close::Escape:
            QTest::keyClick(focused, Qt::Key_Escape);
            break;
        case Close::OkButton:
            // Takes the first push button found, which is enough as the tests expect OK to be the
            // only one.
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
            break;
        case Close::FrameCloseButton:
            QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("closeButton")),
                              Qt::LeftButton);
            break;
    }
}

// Tool buttons are not QPushButtons, so the frame's buttons stay out of this list and an extra
// push button would show up in it.
QStringList buttonTexts(QWidget* dialog) {
    QStringList texts;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) texts << button->text();
    return texts;
}

class NoticeDialog : public WindowFixture {
protected:
    // A fixture member, so it is in place before SetUp and throughout each test body.
    RealDialogs real;
};

TEST_F(NoticeDialog, SkinnedNoticeClosesByEveryWayAndTheCallerGoesOn) {
    const QString text = QStringLiteral("新廠商代號已存在於目前資料中..!");
    for (const Close how :
         {Close::Enter, Close::Escape, Close::OkButton, Close::FrameCloseButton}) {
        SCOPED_TRACE(static_cast<int>(how));
        Seen seen;
        ModalCloser closer([&](QWidget* dialog) {
            seen.caption = dialog->windowTitle();
            const auto* label = dialog->findChild<QLabel*>(QStringLiteral("textLabel"));
            seen.text = label->text();
            seen.oneLine = !label->wordWrap();
            seen.buttons = buttonTexts(dialog);
            const auto* ok = dialog->findChild<QPushButton*>();
            seen.okIsDefault = ok != nullptr && ok->isDefault();
            const auto* icon = dialog->findChild<QLabel*>(QStringLiteral("iconLabel"));
            seen.warningIcon = icon != nullptr && !icon->pixmap().isNull();
            for (const QToolButton* button : dialog->findChildren<QToolButton*>())
                seen.frameButtons << button->objectName();
            // Comes last, so everything above is read while the dialog is still open.
            close(dialog, how);
        });

        app::ShowNotice(*window->bsSkinMessage1, text);

        // Stops here if the callback never ran, as the values compared below would then all be
        // empty.
        ASSERT_TRUE(closer.answered());
        EXPECT_FALSE(closer.forced()) << "the notice did not close";
        EXPECT_EQ(seen.caption, QStringLiteral("Warning"));
        EXPECT_EQ(seen.text, text);
        EXPECT_TRUE(seen.oneLine);
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
        EXPECT_TRUE(seen.okIsDefault);
        EXPECT_TRUE(seen.warningIcon);
        EXPECT_EQ(seen.frameButtons, QStringList{"closeButton"});
        // No modal dialog may be left, or the window behind would stay blocked.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A merge that passed over dozens of tables names every one of them: the
// dialog stays on the screen and the last line can be scrolled to.
TEST_F(NoticeDialog, LongNoticeStaysOnTheScreenAndScrollsToItsLastLine) {
    QStringList lines{QStringLiteral("資料合併時下列資料表未能更新："),
                      QStringLiteral("廠商代號未移動：")};
    // Both %1 marks take the same number: t = 7 gives PRICE_7 and PK_PRICE_7. With the two
    // headings the notice has 62 lines.
    for (int t = 1; t <= 60; ++t)
        lines << QStringLiteral("  PRICE_%1（與新廠商的資料重複，唯一鍵 PK_PRICE_%1）").arg(t);
    QRect dialogArea;
    QRect screenArea;
    bool lastLineReached = false;
    ModalCloser closer([&](QWidget* dialog) {
        // Noted while the dialog is open; the frame is included, and the screen area leaves out
        // space reserved by the desktop.
        dialogArea = dialog->frameGeometry();
        screenArea = dialog->screen()->availableGeometry();
        auto* scroller = dialog->findChild<QScrollArea*>(QStringLiteral("textScroller"));
        // Without a scroll area lastLineReached stays false and the test fails.
        if (scroller != nullptr) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("textLabel"));
            // Aims at the middle of the last line: a label 1240 high with a font height of 20
            // gives 1230.
            const int lastLine = label->height() - label->fontMetrics().height() / 2;
            scroller->ensureVisible(0, lastLine);
            // Mapped after scrolling, because scrolling moves the label inside the viewport.
            const QPoint shown = label->mapTo(scroller->viewport(), QPoint(0, lastLine));
            lastLineReached = scroller->viewport()->rect().contains(shown);
        }
        close(dialog, Close::Enter);
    });

    app::ShowNotice(*window->bsSkinMessage1, lines.join('\n'));

    ASSERT_TRUE(closer.answered());
    EXPECT_TRUE(screenArea.contains(dialogArea)) << "dialog " << dialogArea.height() << " high";
    EXPECT_TRUE(lastLineReached);
}

TEST_F(NoticeDialog, PlainWarningIsTheStandardBoxAndClosesByEnterOrEscape) {
    for (const Close how : {Close::Enter, Close::Escape}) {
        SCOPED_TRACE(static_cast<int>(how));
        Seen seen;
        bool standard = false;
        ModalCloser closer([&](QWidget* dialog) {
            // Gives null for any other kind of dialog, which leaves standard false and the text
            // empty.
            const auto* box = qobject_cast<QMessageBox*>(dialog);
            standard = box != nullptr && box->icon() == QMessageBox::Warning;
            seen.caption = dialog->windowTitle();
            if (box != nullptr) seen.text = box->text();
            seen.buttons = buttonTexts(dialog);
            close(dialog, how);
        });

        app::ShowPlainWarning(QStringLiteral("password Error!"));

        ASSERT_TRUE(closer.answered());
        EXPECT_FALSE(closer.forced()) << "the warning did not close";
        EXPECT_TRUE(standard);
        EXPECT_EQ(seen.caption, QStringLiteral("Warning"));
        EXPECT_EQ(seen.text, QStringLiteral("password Error!"));
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
    }
}

}  // namespace
