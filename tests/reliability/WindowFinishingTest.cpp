// A half-done update offered for finishing through the real window and its
// real dialogs: the operator types a code and leaves the box, the question
// box comes up before the lookup, and the operator clicks. 是 finishes the
// update (a merge asks for the merge password in a box of its own first) and
// then the lookup runs; 否 leaves everything as it was, and the next start
// asks again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FrmQuorlan.h"
#include "app/SkinEdit.h"
#include "app/SkinGauge.h"
#include "db/Database.h"
#include "journal/Journal.h"
#include "tests/app/AppTestSupport.h"
#include "tests/reliability/ShopPlace.h"
#include "tests/reliability/StoppedRun.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"

using reliability_test::EnvironmentSetting;
using reliability_test::Place;
using test_support::Snapshot;
using test_support::TempDir;

namespace {

// Answers the modal dialogs as they come, one step each, in order. A dialog
// no step is left for is noted and closed, and one a step left open is
// closed after three seconds, so that no test hangs on a dialog.
class DialogSteps {
public:
    using Step = std::function<void(QWidget*)>;

    explicit DialogSteps(std::deque<Step> steps) : m_steps(std::move(steps)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }

    int answered = 0;
    QStringList unexpected;
    bool forced = false;
    bool allTaken() const { return m_steps.empty(); }

private:
    void poll() {
        QWidget* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isModal()) dialog = widget;
        }
        if (dialog == nullptr) return;
        if (dialog == m_current) {
            if (++m_polls > 150) {
                forced = true;
                dialog->close();
            }
            return;
        }
        m_current = dialog;
        m_polls = 0;
        if (m_steps.empty()) {
            unexpected << dialog->metaObject()->className();
            dialog->close();
            return;
        }
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        ++answered;
        step(dialog);
    }

    std::deque<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_current;
    int m_polls = 0;
};

QPushButton* buttonWithText(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// What the question box showed.
struct QuestionSeen {
    QString text;
    QStringList buttons;
    QString defaultButton;
    std::pair<int, int> gauge;  // value, maximum
    QString vendorName;
};

struct FinishCase {
    const char* name;
    bool merge;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class WindowFinishing : public testing::TestWithParam<FinishCase> {
protected:
    void SetUp() override {
        const bool merge = GetParam().merge;
        vendor_code::merge_password::store("4821");
        const std::string twin = m_place.make();
        m_path = m_place.make();
        const reliability_test::ChildRun whole =
            reliability_test::runKillAfter(m_place, twin, 0, merge, m_twinState.path());
        ASSERT_EQ(whole.exitCode, 0) << whole.output;
        m_expected = test_support::vendorSnapshot(*m_place.attach(twin));

        // Killed in the middle of the rename pass, after C_ORDERS's UPDATE.
        long after = 0;
        for (const reliability_test::NumberedUpdate& u : whole.updates)
            if (u.pass == "rename" && u.table == "C_ORDERS") after = u.number;
        ASSERT_GT(after, 0) << whole.output;
        const reliability_test::ChildRun killed =
            reliability_test::runKillAfter(m_place, m_path, after, merge, m_state.path());
        ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
        m_left = test_support::vendorSnapshot(*m_place.attach(m_path));
        ASSERT_NE(m_left, m_expected) << "the kill left nothing to finish";

        std::filesystem::create_directories(m_config.path() + "/quorlan");
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + m_place.definitions(m_path) +
                "\nDriver Registry File=" + m_place.drivers() + "\n");
        // Into the same settings file, which the line above wrote afresh.
        vendor_code::merge_password::store("4821");
    }

    void openWindow() {
        window = std::make_unique<app::TFormQuorlan>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        m_gaugeAtStart = gauge();
    }

    std::pair<int, int> gauge() const {
        return {window->bsSkinGauge1->Value(), window->bsSkinGauge1->MaxValue()};
    }

    // The operator types `code` into the old code box and leaves it with Tab.
    void lookUp(const QString& code) {
        QTest::mouseClick(window->bsSkinEdit1, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), window->bsSkinEdit1);
        QTest::keyClicks(window->bsSkinEdit1, code);
        QTest::keyClick(window->bsSkinEdit1, Qt::Key_Tab);
    }

    // Looks at the question box and clicks `answer` on it.
    DialogSteps::Step question(QuestionSeen& seen, const QString& answer) {
        return [this, &seen, answer](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr) << dialog->metaObject()->className();
            seen.text = box->text();
            for (const QAbstractButton* button : box->buttons()) seen.buttons << button->text();
            seen.buttons.sort();
            if (box->defaultButton() != nullptr) seen.defaultButton = box->defaultButton()->text();
            seen.gauge = gauge();
            seen.vendorName = window->bsSkinEdit3->text();
            QPushButton* button = buttonWithText(box, answer);
            ASSERT_NE(button, nullptr) << answer.toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
        };
    }

    std::optional<journal::Run> run() const { return reliability_test::onlyRun(m_state.path()); }

    TempDir m_config;
    const EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", m_config.path()};
    TempDir m_state;
    const EnvironmentSetting m_stateHome{"XDG_STATE_HOME", m_state.path()};
    TempDir m_twinState;
    Place m_place{false};
    std::string m_path;
    Snapshot m_expected;
    Snapshot m_left;
    app_test::RealDialogs m_real;
    std::unique_ptr<app::TFormQuorlan> window;
    // As the window shows it before any pass has run.
    std::pair<int, int> m_gaugeAtStart;
};

std::string expectedQuestion(const journal::Run& run) {
    const std::string mode = run.request.merge ? "合併" : "一般";
    return "上次在此資料庫的廠商代號異動尚未完成：\nA → " + run.request.newCode + "（" + mode +
           "，帳款歸屬異動、中心廠編異動）\n開始於 " + run.startedAt + "，停在 " +
           journal::whereStoppedText(run) + "。\n是否現在完成？";
}

const QStringList kYesNo = {QStringLiteral("否"), QStringLiteral("是")};

TEST_P(WindowFinishing, AsksAtTheFirstLookupAndFinishesWhenTheOperatorSaysYes) {
    const bool merge = GetParam().merge;
    const std::optional<journal::Run> stopped = run();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(stopped->unfinished());

    QuestionSeen seen;
    QString passwordLabel;
    bool passwordHidden = false;
    QString report;
    std::pair<int, int> gaugeAtReport;
    std::deque<DialogSteps::Step> steps = {question(seen, QStringLiteral("是"))};
    if (merge) {
        steps.push_back([&](QWidget* dialog) {
            auto* box = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(box, nullptr) << dialog->metaObject()->className();
            passwordLabel = box->labelText();
            auto* typed = box->findChild<QLineEdit*>();
            ASSERT_NE(typed, nullptr);
            passwordHidden = typed->echoMode() == QLineEdit::Password;
            QTest::keyClicks(typed, "4821");
            QPushButton* ok = buttonWithText(box, QStringLiteral("確定"));
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        // The merge tells which table it passed over, once its passes are done.
        steps.push_back([&](QWidget* dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("noticeDialog"));
            if (const auto* text = dialog->findChild<QLabel*>(QStringLiteral("textLabel")))
                report = text->text();
            gaugeAtReport = gauge();
            if (auto* ok = dialog->findChild<QPushButton*>()) QTest::mouseClick(ok, Qt::LeftButton);
        });
    }
    DialogSteps dialogs(std::move(steps));

    openWindow();
    // In a merge the old vendor stays: its new code was there before; otherwise the new code
    // is found only once the finish has moved the vendor.
    lookUp(merge ? QStringLiteral("B") : QStringLiteral("Z"));

    EXPECT_TRUE(dialogs.allTaken()) << dialogs.answered << " dialog(s) answered";
    EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(' ').toStdString();
    EXPECT_FALSE(dialogs.forced);
    EXPECT_EQ(seen.text.toStdString(), expectedQuestion(*stopped));
    EXPECT_EQ(seen.buttons, kYesNo);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("否"));
    // Asked before anything ran: the gauge untouched, no name yet.
    EXPECT_EQ(seen.gauge, m_gaugeAtStart);
    EXPECT_EQ(seen.vendorName, QString());
    if (merge) {
        EXPECT_EQ(passwordLabel, QString::fromUtf8(vendor_code::kFinishMergePassword));
        EXPECT_TRUE(passwordHidden);
        EXPECT_TRUE(report.contains(QStringLiteral("A_KEYED"))) << report.toStdString();
        EXPECT_NE(gaugeAtReport, m_gaugeAtStart);
    }
    // The passes moved the gauge to the end of their last table list, and then the lookup asked
    // for found its vendor.
    EXPECT_NE(gauge(), m_gaugeAtStart);
    EXPECT_EQ(gauge().first, gauge().second);
    EXPECT_EQ(window->bsSkinEdit3->text(),
              merge ? QStringLiteral("乙廠商    ") : QStringLiteral("甲廠商    "));
    window.reset();

    test_support::expectRows(m_expected, test_support::vendorSnapshot(*m_place.attach(m_path)),
                             "finished through the window");
    const std::optional<journal::Run> finished = run();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->state, journal::State::Finished);
    EXPECT_EQ(finished->attempts, 2);
}

TEST_P(WindowFinishing, LeavesEverythingWhenTheOperatorSaysNoAndAsksAgainAtTheNextStart) {
    const std::optional<journal::Run> stopped = run();
    ASSERT_TRUE(stopped);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        QuestionSeen seen;
        DialogSteps dialogs({question(seen, QStringLiteral("否"))});
        openWindow();
        lookUp(QStringLiteral("B"));
        EXPECT_TRUE(dialogs.allTaken()) << "no question";
        EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(' ').toStdString();
        EXPECT_EQ(seen.text.toStdString(), expectedQuestion(*stopped));
        EXPECT_EQ(seen.buttons, kYesNo);
        // The lookup the operator asked for goes on as if nothing had been asked.
        EXPECT_EQ(window->bsSkinEdit3->text(), QStringLiteral("乙廠商    "));
        EXPECT_EQ(gauge(), m_gaugeAtStart);
        window.reset();

        test_support::expectRows(m_left, test_support::vendorSnapshot(*m_place.attach(m_path)),
                                 "after 否");
        const std::optional<journal::Run> after = run();
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->unfinished());
        EXPECT_EQ(after->attempts, 1);
    }
}

// The connection goes while the question is up and comes back, as it does after a lost
// server, to whatever database the definition names by then: the record is of the database the
// question was about, and the finish must not move that run's codes in another one.
TEST_P(WindowFinishing, FinishesNothingWhenTheConnectionNowReachesAnotherDatabase) {
    const bool merge = GetParam().merge;
    std::vector<std::string> otherShop = reliability_test::kShop;
    otherShop.push_back(
        "CREATE TABLE ANOTHER_SHOP (K VARCHAR(5))");  // made anew: a file of its own
    const std::string other = m_place.make(otherShop);
    const Snapshot otherBefore = test_support::vendorSnapshot(*m_place.attach(other));
    const std::optional<journal::Run> stopped = run();
    ASSERT_TRUE(stopped);

    QuestionSeen seen;
    const DialogSteps::Step answerYes = question(seen, QStringLiteral("是"));
    QString notice;
    std::deque<DialogSteps::Step> steps = {[&](QWidget* dialog) {
        window->m_database->SQLConnection1->close();
        m_place.definitions(other);
        answerYes(dialog);
    }};
    if (merge) {
        steps.push_back([&](QWidget* dialog) {
            auto* box = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(box, nullptr) << dialog->metaObject()->className();
            QTest::keyClicks(box->findChild<QLineEdit*>(), "4821");
            QTest::mouseClick(buttonWithText(box, QStringLiteral("確定")), Qt::LeftButton);
        });
    }
    steps.push_back([&](QWidget* dialog) {
        if (const auto* text = dialog->findChild<QLabel*>(QStringLiteral("textLabel")))
            notice = text->text();
        if (auto* ok = dialog->findChild<QPushButton*>()) QTest::mouseClick(ok, Qt::LeftButton);
    });
    DialogSteps dialogs(std::move(steps));

    openWindow();
    lookUp(QStringLiteral("B"));

    EXPECT_TRUE(dialogs.allTaken()) << dialogs.answered << " dialog(s) answered";
    EXPECT_TRUE(dialogs.unexpected.isEmpty()) << dialogs.unexpected.join(' ').toStdString();
    EXPECT_EQ(seen.text.toStdString(), expectedQuestion(*stopped));
    EXPECT_EQ(notice.toStdString(),
              vendor_code::withArguments(
                  vendor_code::kFinishNotBegun,
                  {std::to_string(stopped->id), stopped->request.oldCode, stopped->request.newCode,
                   vendor_code::withArguments(vendor_code::kFinishOtherDatabase,
                                              {other, stopped->database.name})}));
    EXPECT_EQ(gauge(), m_gaugeAtStart);
    window.reset();

    test_support::expectRows(otherBefore, test_support::vendorSnapshot(*m_place.attach(other)),
                             "the database the connection reached after the question");
    test_support::expectRows(m_left, test_support::vendorSnapshot(*m_place.attach(m_path)),
                             "the record's database");
    const std::optional<journal::Run> after = run();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->unfinished());
    EXPECT_EQ(after->attempts, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFinishing,
                         testing::Values(FinishCase{"Normal", false}, FinishCase{"Merge", true}),
                         [](const testing::TestParamInfo<FinishCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
