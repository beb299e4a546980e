// The merge password's setting as an operator may have left it: the setter's check of it, and
// the warning the tool gives when it reads one it cannot use.

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/Shell.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"

using test_support::TempDir;
using testing::HasSubstr;
using testing::Not;

namespace {

struct Outcome {
    int exitCode;
    std::string output;  // standard output and error together
};

Outcome runSetter(const std::string& home, const std::string& arguments) {
    const std::string command = "XDG_CONFIG_HOME='" + home + "' '" QUORLAN_SET_MERGE_PASSWORD "' " +
                                arguments + " 2>&1 < /dev/null";
    const test_support::ShellEnded ended = test_support::shell(command);
    if (!ended.started) return {-1, "cannot start " + command};
    return {ended.exitCode, ended.output};
}

std::string settingsFile(const TempDir& home) { return home.path() + "/quorlan/quorlan.ini"; }

void writeSettings(const TempDir& home, const std::string& text) {
    std::filesystem::create_directories(home.path() + "/quorlan");
    test_support::writeFile(settingsFile(home), text);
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

// The machine's setting, written by root, is the merge password wherever it is set; the user's
// own counts only where it is not, so that no operator can choose the password that guards merges.
TEST(MergePasswordSetting, TheMachinesSettingComesFirst) {
    namespace merge_password = vendor_code::merge_password;
    const std::string systemHash = merge_password::hash("machine-4821");
    const std::string userHash = merge_password::hash("mine-1234");
    const struct {
        const char* name;
        std::optional<std::string> system;  // none: no file
        std::optional<std::string> user;
        std::optional<std::string> value;
        bool fromSystem;
        bool userIgnored;
    } cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"the user's alone", std::nullopt, "[Quorlan]\nMergePassword=" + userHash + "\n", userHash,
         false, false},
        {"the machine's alone", "[Quorlan]\nMergePassword=" + systemHash + "\n", std::nullopt,
         systemHash, true, false},
        {"both: the user's is ignored", "[Quorlan]\nMergePassword=" + systemHash + "\n",
         "[Quorlan]\nMergePassword=" + userHash + "\n", systemHash, true, true},
        {"the machine's is not a hash: still it, and nothing matches it",
         "[Quorlan]\nMergePassword=1234\n", "[Quorlan]\nMergePassword=" + userHash + "\n", "1234",
         true, true},
        {"the machine's file without the setting", "[Quorlan]\nCodePage=CP950\n",
         "[Quorlan]\nMergePassword=" + userHash + "\n", userHash, false, false},
        {"the machine's setting empty", "[Quorlan]\nMergePassword=\n",
         "[Quorlan]\nMergePassword=" + userHash + "\n", userHash, false, false},
        {"the user's empty is none", "[Quorlan]\nMergePassword=" + systemHash + "\n",
         "[Quorlan]\nMergePassword=\n", systemHash, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string systemFile = dir.file("system.ini");
        const std::string userFile = dir.file("user.ini");
        if (c.system) test_support::writeFile(systemFile, *c.system);
        if (c.user) test_support::writeFile(userFile, *c.user);
        const merge_password::Setting setting =
            merge_password::effectiveSetting(systemFile, userFile);
        EXPECT_EQ(setting.value, c.value);
        EXPECT_EQ(setting.system, c.fromSystem);
        EXPECT_EQ(setting.file, c.fromSystem ? systemFile : userFile);
        EXPECT_EQ(setting.userIgnored, c.userIgnored);
        EXPECT_FALSE(setting.systemUnreadable);
    }
}

// The machine's setting as an account sees it that cannot even look for the file: found or not,
// it must not fall back on the account's own password, which the account chose itself.
struct SeenSetting {
    bool system = false;
    bool systemUnreadable = false;
    bool hasValue = false;
};

// effectiveSetting() in a child process of the nobody account, so that root's right to read
// everything does not hide what an operator's account meets.
std::optional<SeenSetting> settingSeenByNobody(const std::string& systemFile,
                                               const std::string& userFile) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
            ::_exit(1);
        const auto setting = vendor_code::merge_password::effectiveSetting(systemFile, userFile);
        const char seen[3] = {static_cast<char>(setting.system),
                              static_cast<char>(setting.systemUnreadable),
                              static_cast<char>(setting.value.has_value())};
        ::_exit(::write(pipeFds[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char seen[3] = {};
    const ssize_t got = child > 0 ? ::read(pipeFds[0], seen, sizeof seen) : -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (got != sizeof seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return SeenSetting{seen[0] != 0, seen[1] != 0, seen[2] != 0};
}

TEST(MergePasswordSetting, AMachineFileOutOfTheAccountsReachStillApplies) {
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root and the account nobody";
    namespace merge_password = vendor_code::merge_password;
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    // The user's own file, readable by the account, with a password of its own choosing.
    const std::string userFile = dir.file("user.ini");
    test_support::writeFile(userFile,
                            "[Quorlan]\nMergePassword=" + merge_password::hash("mine-1234") + "\n");
    std::filesystem::permissions(userFile, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::others_read);
    const std::string machineHash =
        "[Quorlan]\nMergePassword=" + merge_password::hash("machine-4821") + "\n";
    const struct {
        const char* name;
        std::filesystem::perms folder;  // the machine's settings folder
    } cases[] = {
        // An administrator who keeps the folder to root and the operators' group.
        {"folder closed to the account", std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec},
        {"folder searchable, file closed", std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file("etc");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        const std::string systemFile = folder + "/quorlan.ini";
        test_support::writeFile(systemFile, machineHash);
        std::filesystem::permissions(systemFile, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read);
        std::filesystem::permissions(folder, c.folder);
        const std::optional<SeenSetting> seen = settingSeenByNobody(systemFile, userFile);
        ASSERT_TRUE(seen.has_value()) << "the nobody account's check did not run";
        EXPECT_TRUE(seen->system);
        EXPECT_TRUE(seen->systemUnreadable);
        EXPECT_FALSE(seen->hasValue) << "the account's own password would open merges";
    }
}

// --system is root's; for anyone else it changes nothing. The tests run as root, so the refusal
// is seen through a setter run as the nobody account where there is one.
TEST(MergePasswordSetter, OnlyRootSetsTheMachinesPassword) {
    if (::geteuid() != 0 || ::system("id nobody >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and the account nobody";
    TempDir home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::all);
    const std::string command = "printf 'a\\na\\n' | runuser -u nobody -- env XDG_CONFIG_HOME='" +
                                home.path() + "' '" QUORLAN_SET_MERGE_PASSWORD "' --system 2>&1";
    const test_support::ShellEnded ended = test_support::shell(command);
    ASSERT_TRUE(ended.started);
    const std::string& output = ended.output;
    ASSERT_TRUE(ended.exited) << output;
    EXPECT_EQ(ended.exitCode, 1) << output;
    EXPECT_THAT(output, HasSubstr("Only root sets the merge password of every user"));
}

}  // namespace
