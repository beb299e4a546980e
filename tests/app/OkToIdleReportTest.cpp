#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/TestHooks.h"

namespace {

// What the process writes to its standard output meanwhile, the way the benchmark reads it.
class CapturedOutput {
public:
    CapturedOutput() : m_file(std::tmpfile()) {
        std::fflush(stdout);
        m_saved = ::dup(1);
        ::dup2(::fileno(m_file), 1);
    }
    ~CapturedOutput() {
        restore();
        std::fclose(m_file);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // The first word of every line written so far.
    std::vector<std::string> words() {
        restore();
        std::rewind(m_file);
        std::vector<std::string> found;
        char line[256];
        while (std::fgets(line, sizeof line, m_file) != nullptr) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            found.push_back(word);
        }
        return found;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved = -1;
};

void say(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

TEST(OkToIdleReport, IdleComesOnlyOnceTheEventsTheHandlerLeftBehindAreDone) {
    CapturedOutput output;
    app::reportOkPress();
    // A handler that leaves work behind, which itself leaves more: neither is idle yet.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            say("left-behind");
            QMetaObject::invokeMethod(
                qApp, [] { say("left-behind-by-that"); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    app::reportIdleWhenDone();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    // Once only.
    const std::vector<std::string> expected = {"ok-press", "left-behind", "left-behind-by-that",
                                               "idle"};
    EXPECT_EQ(output.words(), expected);
}

}  // namespace
