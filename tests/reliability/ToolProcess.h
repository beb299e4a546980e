#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestDatabase.h"

namespace reliability_test {

// The tool's executable, run with the operator plugin and its steps, on the
// definition files named in a settings folder of its own. The program that
// includes this names the executable and the plugin's folder in
// QUORLAN_TOOL_EXECUTABLE and QUORLAN_OPERATOR_PLUGIN_PATH.
class ToolProcess {
public:
    ToolProcess(const std::string& connections, const std::string& drivers,
                const std::string& extraSettings = {}) {
        std::filesystem::create_directories(m_home.path() + "/quorlan");
        test_support::writeFile(m_home.path() + "/quorlan/quorlan.ini",
                                "[DBExpress]\nConnection Registry File=" + connections +
                                    "\nDriver Registry File=" + drivers + "\n" + extraSettings);
    }
    ~ToolProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The run journal in `folder` (as XDG_STATE_HOME), not in the test program's.
    void keepStateIn(const std::string& folder) { m_stateHome = folder; }

    void start(const QString& steps) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!m_stateHome.empty())
            environment.insert(QStringLiteral("XDG_STATE_HOME"),
                               QString::fromStdString(m_stateHome));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QString::fromStdString(m_home.path()));
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                           QStringLiteral(QUORLAN_OPERATOR_PLUGIN_PATH));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                           QStringLiteral("quorlanoperator:") + steps);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(QUORLAN_TOOL_EXECUTABLE), {});
        ASSERT_TRUE(m_process.waitForStarted(10000));
        m_pid = m_process.processId();
    }

    // Waits for the plugin to report a line that starts with `start`.
    bool waitForLine(const QString& start, int milliseconds = 30000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (const QString& line : lines())
                if (line.startsWith(start)) return true;
            const qint64 left = milliseconds - clock.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
        }
    }

    QStringList lines() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList dialogs() { return lines().filter(QRegularExpression(QStringLiteral("^modal "))); }

    // Still known once the process is gone.
    qint64 pid() const { return m_pid; }
    void signal(int number) { ASSERT_EQ(::kill(static_cast<pid_t>(pid()), number), 0); }

    // True when the client library is mapped into the tool's process.
    bool clientLibraryLoaded() const {
        std::ifstream maps("/proc/" + std::to_string(pid()) + "/maps");
        std::stringstream text;
        text << maps.rdbuf();
        return text.str().find("libfbclient") != std::string::npos;
    }

    // The process ends within `seconds` on its own (not by the signal
    // itself), with `exitCode`: 0 as after a closed window.
    void expectEndsWithin(int seconds, int exitCode = 0) {
        const bool ended =
            m_process.state() == QProcess::NotRunning || m_process.waitForFinished(seconds * 1000);
        EXPECT_TRUE(ended) << "still running " << seconds << " s after the signal";
        if (!ended) return;
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(m_process.exitCode(), exitCode) << standardError().toStdString();
    }

    QString standardError() {
        m_error += QString::fromUtf8(m_process.readAllStandardError());
        return m_error;
    }

    QProcess& process() { return m_process; }

private:
    test_support::TempDir m_home;
    std::string m_stateHome;
    QProcess m_process;
    QString m_output;
    QString m_error;
    qint64 m_pid = 0;
};

}  // namespace reliability_test
