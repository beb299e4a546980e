#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/FrmQuorlan.h"
#include "app/TestHooks.h"
#include "tests/app/QtPrinters.h"

namespace app_test {

// Takes every modal message in place of its dialog while it lives.
class DialogRecorder {
public:
    DialogRecorder()
        : m_previous(app::setDialogHook(
              [this](const app::DialogRequest& request) { requests.push_back(request); })) {}
    ~DialogRecorder() { app::setDialogHook(std::move(m_previous)); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    QStringList texts(app::DialogKind kind) const {
        QStringList shown;
        for (const app::DialogRequest& request : requests)
            if (request.kind == kind) shown << request.text;
        return shown;
    }

    std::vector<app::DialogRequest> requests;

private:
    app::DialogHook m_previous;
};

// Lets the real dialogs show while it lives, inside a test that records them otherwise.
class RealDialogs {
public:
    RealDialogs() : m_saved(app::setDialogHook({})) {}
    ~RealDialogs() { app::setDialogHook(std::move(m_saved)); }
    RealDialogs(const RealDialogs&) = delete;
    RealDialogs& operator=(const RealDialogs&) = delete;

private:
    app::DialogHook m_saved;
};

// Stands in for the vendor-code maintenance behind the window's two events
// while it lives: counts them and runs what the test scripts.
class StandIn {
public:
    StandIn()
        : m_previous(app::setEventHook(
              [this](app::WindowEvent event, db::DataAccess&, vendor_code::VendorCodeForm& form) {
                  if (event == app::WindowEvent::OldCodeExit) {
                      ++exits;
                      if (onExit) onExit(form);
                  } else {
                      ++updates;
                      if (onUpdate) onUpdate(form);
                  }
              })) {}
    ~StandIn() { app::setEventHook(std::move(m_previous)); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int exits = 0;
    int updates = 0;
    std::function<void(vendor_code::VendorCodeForm&)> onExit;
    std::function<void(vendor_code::VendorCodeForm&)> onUpdate;

private:
    app::EventHook m_previous;
};

// What the old vendor lookup does with a code the vendor table does not hold.
inline void refuseOldCode(vendor_code::VendorCodeForm& form) {
    if (form.oldCodeText().empty()) return;
    form.ShowNotice("原廠商代號不存在目前資料中..!");
    form.setOldCodeText("");
    form.setVendorName("");
    form.focusOldCode();
}

// The window, shown and active, with a stand-in behind its events and every
// modal message recorded.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<app::TFormQuorlan>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // A new window in place of the old one, with the stand-in's counts at zero.
    void reopen() {
        window.reset();
        standIn.exits = 0;
        standIn.updates = 0;
        SetUp();
    }

    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    QString focusName() const {
        const QWidget* focused = QApplication::focusWidget();
        return focused != nullptr ? focused->objectName() : QStringLiteral("(none)");
    }

    DialogRecorder dialogs;
    StandIn standIn;
    std::unique_ptr<app::TFormQuorlan> window;
};

// Waits for the next modal dialog and hands it to `answer`, which looks at it
// and closes it. A dialog that is still open two seconds later is closed by
// force, and one that never comes is given up on, so no test hangs on a dialog.
class ModalCloser {
public:
    explicit ModalCloser(std::function<void(QWidget*)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }

    bool answered() const { return m_answered; }
    bool forced() const { return m_forced; }

private:
    void poll() {
        ++m_polls;
        QWidget* modal = QApplication::activeModalWidget();
        if (!m_answered) {
            if (modal != nullptr) {
                m_answered = true;
                m_dialog = modal;
                m_polls = 0;
                m_answer(modal);
            } else if (m_polls > 250) {
                m_timer.stop();
            }
            return;
        }
        if (m_dialog && m_dialog->isVisible() && m_polls > 100) {
            m_forced = true;
            m_dialog->close();
        }
        if (!m_dialog || !m_dialog->isVisible()) m_timer.stop();
    }

    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_dialog;
    bool m_answered = false;
    bool m_forced = false;
    int m_polls = 0;
};

}  // namespace app_test
