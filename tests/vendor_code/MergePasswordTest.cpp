// The merge password's setting as an operator may have left it: the setter's check of it, and
// the warning the tool gives when it reads one it cannot use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "MergePassword.h"
#include "TestDatabase.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::TempDir;

namespace {

struct Outcome {
    int exitCode;
    std::string output;  // standard output and error together
};

Outcome runSetter(const std::string& home, const std::string& arguments) {
    const std::string command = "XDG_CONFIG_HOME='" + home + "' '" QUORLAN_SET_MERGE_PASSWORD "' " +
                                arguments + " 2>&1 < /dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "cannot start " + command};
    Outcome outcome{-1, {}};
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

std::string settingsFile(const TempDir& home) { return home.path() + "/quorlan/quorlan.ini"; }

void writeSettings(const TempDir& home, const std::string& text) {
    std::filesystem::create_directories(home.path() + "/quorlan");
    testing_support::writeFile(settingsFile(home), text);
}

TEST(MergePasswordCheck, TellsWhetherTheSettingIsAHashWithoutShowingIt) {
    const std::string hash = vendor_code::merge_password::hash("4821");
    const struct {
        const char* name;
        std::optional<std::string> settings;  // none: no settings file
        int exitCode;
        const char* says;
    } cases[] = {
        {"no settings file", std::nullopt, 3,
         "No merge password is set: there is no settings file"},
        {"no key", "[Quorlan]\nCodePage=CP950\n", 3,
         "No merge password is set: there is no MergePassword in [Quorlan] of"},
        {"empty value", "[Quorlan]\nMergePassword=\n", 3, "is empty"},
        {"clear text", "[Quorlan]\nMergePassword=s3cret-4821\n", 4, "is not a password hash"},
        // The algorithm's prefix alone does not make a hash.
        {"prefix without salt and hash",
         "[Quorlan]\nMergePassword=$argon2id$v=19$m=7168,t=5,p=1$\n", 4, "is not a password hash"},
        {"hash", "[quorlan]\r\nmergepassword = " + hash + "\r\n", 0, "holds a password hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        if (c.settings) writeSettings(home, *c.settings);
        const Outcome outcome = runSetter(home.path(), "--check");
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(c.says));
        EXPECT_THAT(outcome.output, HasSubstr(settingsFile(home)));
        EXPECT_THAT(outcome.output, Not(HasSubstr("s3cret")));
        EXPECT_THAT(outcome.output, Not(HasSubstr(hash.substr(30))));  // salt and hash
        // The check reads and never writes.
        EXPECT_EQ(std::filesystem::exists(settingsFile(home)), c.settings.has_value());
    }
}

// Reading a setting that is no hash says so on standard error, once in a process, naming the
// file and the key and never the value; a missing setting or a hash says nothing.
TEST(MergePasswordSetting, ANonHashIsReportedOnceWithoutItsValue) {
    TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    namespace merge_password = vendor_code::merge_password;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(merge_password::matches("4821"));
    writeSettings(home, "[Quorlan]\nMergePassword=" + merge_password::hash("4821") + "\n");
    EXPECT_TRUE(merge_password::matches("4821"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    writeSettings(home, "[Quorlan]\nMergePassword=s3cret-4821\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(merge_password::matches("s3cret-4821"));
    EXPECT_FALSE(merge_password::startCheck("s3cret-4821").get());
    EXPECT_FALSE(merge_password::matches("4821"));
    const std::string warned = testing::internal::GetCapturedStderr();

    ASSERT_FALSE(warned.empty());
    EXPECT_EQ(warned.find('\n'), warned.size() - 1) << warned;  // one line
    EXPECT_THAT(warned, HasSubstr(settingsFile(home)));
    EXPECT_THAT(warned, HasSubstr("MergePassword in [Quorlan]"));
    EXPECT_THAT(warned, HasSubstr("quorlan-set-merge-password"));
    EXPECT_THAT(warned, Not(HasSubstr("s3cret")));
}

}  // namespace
