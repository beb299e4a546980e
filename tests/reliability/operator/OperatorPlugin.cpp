// An operator inside the real tool's process, for the tests that must run
// the tool's own executable (its main, its start-up, its signal handling):
// Qt loads it as an input plugin when the environment names it,
//   QT_PLUGIN_PATH=<folder holding generic/>
//   QT_QPA_GENERIC_PLUGINS=quorlanoperator:<step>;<step>;...
// and it works the window by the controls' object names, as the in-process
// window tests do: keys typed, buttons pressed with the mouse. The tool
// itself is not changed in any way for it.
//
// Steps, run in order once the window is up and active:
//   old=CODE    click into the old code box and type CODE
//   new=CODE    click into the new code box and type CODE
//   merge=TEXT  tick the merge option and type TEXT into the password box
//   tick=NAME   click the check box of that object name
//   tab         press Tab where the focus is (leaving the old code box looks up the vendor)
//   ok          press OK
//   accept      not a step: every modal dialog is answered with OK once reported
// It reports on standard output, a line each: "ready"; "start <step>" and
// "done <step>" around each step; "name <text>" after a step that left text
// in the vendor name box; "modal <text>" for each modal dialog that shows
// (its texts but the caption, joined by "|").

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace {

void report(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

class Operator : public QObject {
public:
    explicit Operator(const QString& steps) {
        for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("accept")) {
                m_accept = true;
            } else {
                m_steps << step;
            }
        }
        // Two timers: one of them runs a step, which may sit in a dialog's
        // own event loop for a while; the other looks for dialogs meanwhile.
        connect(&m_stepTimer, &QTimer::timeout, this, &Operator::nextStep);
        connect(&m_dialogTimer, &QTimer::timeout, this, &Operator::lookForDialog);
        m_stepTimer.start(20);
        m_dialogTimer.start(20);
    }

private:
    QWidget* window() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("FormQuorlan") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    template <typename Widget>
    Widget* control(const char* name) const {
        QWidget* form = window();
        Widget* found = form != nullptr ? form->findChild<Widget*>(QLatin1String(name)) : nullptr;
        if (found == nullptr) report(QStringLiteral("missing ") + QLatin1String(name));
        return found;
    }

    void type(const char* box, const QString& text) {
        if (auto* edit = control<QLineEdit>(box)) {
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClicks(edit, text);
        }
    }

    void nextStep() {
        QWidget* form = window();
        if (form == nullptr || !form->isActiveWindow()) return;
        if (!m_ready) {
            m_ready = true;
            report(QStringLiteral("ready"));
        }
        if (m_steps.isEmpty()) {
            m_stepTimer.stop();
            return;
        }
        const QString step = m_steps.takeFirst();
        const QString value = step.section(QLatin1Char('='), 1);
        report(QStringLiteral("start ") + step);
        if (step.startsWith(QLatin1String("old="))) {
            type("bsSkinEdit1", value);
        } else if (step.startsWith(QLatin1String("new="))) {
            type("bsSkinEdit2", value);
        } else if (step.startsWith(QLatin1String("merge="))) {
            if (auto* merge = control<QCheckBox>("CheckBox1")) {
                QTest::mouseClick(merge, Qt::LeftButton);
                type("Edit1", value);
            }
        } else if (step.startsWith(QLatin1String("tick="))) {
            if (auto* box = control<QCheckBox>(value.toLatin1().constData()))
                QTest::mouseClick(box, Qt::LeftButton);
        } else if (step == QLatin1String("tab")) {
            if (QWidget* focused = QApplication::focusWidget())
                QTest::keyClick(focused, Qt::Key_Tab);
        } else if (step == QLatin1String("ok")) {
            if (auto* ok = control<QWidget>("bsSkinButton1")) QTest::mouseClick(ok, Qt::LeftButton);
        } else {
            report(QStringLiteral("unknown step ") + step);
        }
        report(QStringLiteral("done ") + step);
        if (QWidget* after = window()) {
            const auto* name = after->findChild<QLineEdit*>(QStringLiteral("bsSkinEdit3"));
            if (name != nullptr && !name->text().isEmpty())
                report(QStringLiteral("name ") + name->text());
        }
    }

    void lookForDialog() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_reported) return;
        m_reported = modal;
        // Its texts but the caption, which a skinned frame draws in a label too;
        // a line break written \n, so that the report stays on one line.
        QStringList texts;
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            if (!label->text().isEmpty() && label->text() != modal->windowTitle())
                texts << label->text();
        }
        report(QStringLiteral("modal ") +
               texts.join(QLatin1Char('|')).replace(QLatin1Char('\n'), QLatin1String("\\n")));
        if (m_accept) {
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->accept();
        }
    }

    QStringList m_steps;
    bool m_accept = false;
    bool m_ready = false;
    QTimer m_stepTimer;
    QTimer m_dialogTimer;
    QPointer<QWidget> m_reported;
};

}  // namespace

class OperatorPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "operator.json")

public:
    QObject* create(const QString& key, const QString& steps) override {
        if (key.compare(QLatin1String("quorlanoperator"), Qt::CaseInsensitive) != 0) return nullptr;
        return new Operator(steps);
    }
};

#include "OperatorPlugin.moc"
