#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "tests/reliability/ChildProcess.h"
#include "tests/reliability/ShopPlace.h"

namespace reliability_test {

// An environment variable set for as long as this lives, then put back.
class EnvironmentSetting {
public:
    EnvironmentSetting(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentSetting() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// One UPDATE of the passes, as the update procedure in a process of its own
// reported it: its number among all the procedure's statements.
struct NumberedUpdate {
    long number = 0;
    std::string pass, table, column;
};

struct ChildRun : Ended {
    long statements = 0;                  // when it ran to its end
    std::vector<NumberedUpdate> updates;  // likewise
};

// The update procedure of quorlan_test_kill_after_statement on `path`, old
// code A, both options ticked, to Z or (merge) onto B with the merge password
// 4821; killed once its `killAfter`th statement has returned (never for 0).
// Its run journal is in `stateHome`.
inline ChildRun runKillAfter(const Place& place, const std::string& path, long killAfter,
                             bool merge, const std::string& stateHome) {
    const EnvironmentSetting state("XDG_STATE_HOME", stateHome);
    std::vector<std::string> argv = {QUORLAN_KILL_AFTER_STATEMENT,
                                     place.definitions(path),
                                     place.drivers(),
                                     "A",
                                     merge ? "B" : "Z",
                                     std::to_string(killAfter)};
    if (merge) argv.insert(argv.end(), {"merge", "4821"});
    ChildRun ended;
    static_cast<Ended&>(ended) = runWithOutputIn(std::move(argv), stateHome + "/helper.out");
    std::istringstream lines(ended.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.rfind("statements=", 0) == 0) {
            ended.statements = std::atol(word.c_str() + 11);
        } else if (word == "update") {
            NumberedUpdate update;
            words >> update.number >> update.pass >> update.table >> update.column;
            ended.updates.push_back(update);
        }
    }
    return ended;
}

inline std::string journalFile(const std::string& stateHome) {
    return stateHome + "/quorlan/journal.sqlite";
}

// The one run the journal in `stateHome` holds.
inline std::optional<journal::Run> onlyRun(const std::string& stateHome) {
    const std::vector<journal::Run> runs = journal::Journal(journalFile(stateHome)).runs();
    EXPECT_EQ(runs.size(), 1u) << "runs in the journal";
    if (runs.size() != 1) return std::nullopt;
    return runs.front();
}

}  // namespace reliability_test
