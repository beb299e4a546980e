#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <stdexcept>

#include "app/SkinButton.h"
#include "app/SkinGauge.h"
#include "app/Startup.h"
#include "db/DbError.h"
#include "tests/app/AppTestSupport.h"
#include "vendor_code/VendorCodeForm.h"

namespace {

using app::DialogKind;
using app_test::DialogRecorder;
using app_test::WindowFixture;

class ErrorDisplay : public WindowFixture {};

TEST_F(ErrorDisplay, FailureLeavingAHandlerIsShownUnderTheApplicationTitle) {
    // The box shows the message with a full stop added, but "Deadlock!" keeps its own ending and
    // an empty message stays empty. A silent abort shows no box at all, and a thrown int, which
    // has no message, is reported by its type.
    const struct {
        const char* name;
        std::function<void()> fail;
        QStringList boxes;
    } cases[] = {
        {"database failure",
         [] { throw db::DbError("Table PROVIDER is locked"); },
         {"Table PROVIDER is locked."}},
        {"message in Chinese", [] { throw std::runtime_error("連線失敗"); }, {"連線失敗."}},
        {"message ending in !", [] { throw std::runtime_error("Deadlock!"); }, {"Deadlock!"}},
        {"empty message", [] { throw std::runtime_error(""); }, {""}},
        {"silent abort", [] { vendor_code::AbortSilently(); }, {}},
        {"not a standard exception", [] { throw 42; }, {"Exception int."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.requests.clear();
        // Each case starts again from 10, since the one before left the gauge at 20. Ending at 20
        // then shows that the handler got as far as the throw and not to the 30 after it.
        window->bsSkinGauge1->SetValue(10);
        standIn.onUpdate = [&](vendor_code::VendorCodeForm& form) {
            form.progressGauge().SetValue(20);
            c.fail();
            form.progressGauge().SetValue(30);
        };
        QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton);

        EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox), c.boxes);
        for (const app::DialogRequest& request : dialogs.requests)
            EXPECT_EQ(request.caption, QStringLiteral("quorlan_app_tests"));
        // The handler ended at the failure and nothing was undone.
        EXPECT_EQ(window->bsSkinGauge1->Value(), 20);
        EXPECT_TRUE(window->isVisible());
        // The exception ended the handler in the middle of a click, yet the button must not stay
        // pressed.
        EXPECT_FALSE(window->bsSkinButton1->isDown());
    }
}

TEST_F(ErrorDisplay, EventLoopGoesOnAfterFailures) {
    standIn.onUpdate = [](vendor_code::VendorCodeForm&) {
        throw db::DbError("Lock conflict on no wait transaction");
    };
    QEventLoop loop;
    QTimer::singleShot(0, [&] { QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton); });
    // A failure outside the window's handlers is caught before it leaves the loop.
    QTimer::singleShot(5, [] { throw std::runtime_error("Stray failure"); });
    // The second click comes after both kinds of failure, so the second update shows that the loop
    // and the window's handlers still work. Exit code 7 means the loop lived to the last step; -1
    // comes only from the five-second limit.
    QTimer::singleShot(10, [&] { QTest::mouseClick(window->bsSkinButton1, Qt::LeftButton); });
    QTimer::singleShot(15, &loop, [&] { loop.exit(7); });
    QTimer::singleShot(5000, &loop, [&] { loop.exit(-1); });

    EXPECT_EQ(loop.exec(), 7);
    EXPECT_EQ(standIn.updates, 2);
    EXPECT_EQ(dialogs.texts(DialogKind::ErrorBox),
              (QStringList{"Lock conflict on no wait transaction.", "Stray failure.",
                           "Lock conflict on no wait transaction."}));
}

// Has no window of its own, because runQuorlan makes it; the hooks are set before that, so a
// message during creation is recorded too.
class ErrorDisplayStartup : public ::testing::Test {
protected:
    DialogRecorder dialogs;
    app_test::StandIn standIn;
};

TEST_F(ErrorDisplayStartup, FailureWhileMakingTheWindowShowsApplicationErrorAndExitsWithOne) {
    // Settings naming a code page this system lacks: the database layer, made
    // with the window, refuses them.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quorlan";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile settings(folder + "/quorlan.ini");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Quorlan]\nCodePage=NO-SUCH-CODEPAGE\n");
    settings.close();

    const int code = app::runQuorlan([] { return std::make_unique<app::TFormQuorlan>(); });
    // Removed before the first check on the outcome, so that a failed ASSERT cannot leave the bad
    // code page behind for other tests.
    settings.remove();

    EXPECT_EQ(code, 1);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, DialogKind::FatalError);
    EXPECT_EQ(dialogs.requests[0].caption, QStringLiteral("Application Error"));
    // The address differs from run to run, so only its form of 16 hexadecimal digits is checked.
    // The dot does not match a line break, so the message must fit on the second line.
    const QRegularExpression form(
        QStringLiteral("^Exception db::DbError in module quorlan_app_tests at [0-9A-F]{16}\\.\\n"
                       ".*NO-SUCH-CODEPAGE.*\\.$"));
    EXPECT_TRUE(form.match(dialogs.requests[0].text).hasMatch())
        << dialogs.requests[0].text.toStdString();
}

TEST_F(ErrorDisplayStartup, WindowOpensCentredAndClosingItEndsTheLoopWithZero) {
    QPoint shownAt;
    QSize shownSize;
    QTimer giveUp;  // a window that does not close must not hang the run
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    giveUp.start(5000);
    const int code = app::runQuorlan([&]() -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<app::TFormQuorlan>();
        app::TFormQuorlan* form = window.get();
        // Fires once the event loop runs, when the window is already shown in its place. Position
        // and size are copied before the click closes the window, as the checks come after
        // runQuorlan has returned.
        QTimer::singleShot(0, form, [&, form] {
            shownAt = form->pos();
            shownSize = form->size();
            QTest::mouseClick(form->bsSkinButton2, Qt::LeftButton);
        });
        return window;
    });

    EXPECT_EQ(code, 0);
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    EXPECT_EQ(shownAt, QPoint((desktop.width() - shownSize.width()) / 2,
                              (desktop.height() - shownSize.height()) / 2));
    EXPECT_TRUE(dialogs.requests.empty());
}

// A platform may report no screen at all: the window is then shown where it was made.
TEST_F(ErrorDisplayStartup, WindowIsCentredOnItsScreensDesktopAndLeftInPlaceWithoutAScreen) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QSize desktop = primary->virtualGeometry().size();
    QWidget window;
    // Odd sizes bring the rounding into the test: on a desktop of 1024 by 768 the position would
    // be (361, 283), the halves being cut off.
    window.resize(301, 201);
    const struct {
        const char* name;
        const QScreen* screen;
        QPoint at;
    } cases[] = {
        {"primary screen", primary,
         QPoint((desktop.width() - 301) / 2, (desktop.height() - 201) / 2)},
        {"no screen", nullptr, QPoint(17, 23)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the window back before each case; otherwise the case without a screen would start
        // from the centred position and not from (17, 23).
        window.move(17, 23);
        app::centreOnDesktop(window, c.screen);
        EXPECT_EQ(window.pos(), c.at);
    }
}

}  // namespace
