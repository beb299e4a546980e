#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/support/CommandLine.h"
#include "programs/support/UsageError.h"

namespace {

// What a command line made of the options: each action as it ran, in order.
struct Parsed {
    std::string actions;
    bool read = false;  // parse()'s answer
    std::string usageError;
};

Parsed parse(std::vector<std::string> args) {
    Parsed p;
    tool_support::CommandLine line;
    line.flag({"--force"}, [&] { p.actions += "force;"; });
    line.option({"--old"}, [&](const std::string& v) { p.actions += "old=" + v + ";"; });
    line.option({"--rows"}, [&](const std::string& v) { p.actions += "rows=" + v + ";"; });
    line.help({"--help", "-h"});
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& a : args) argv.push_back(a.data());
    try {
        p.read = line.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const tool_support::UsageError& e) {
        p.usageError = e.what();
    }
    return p;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string actions;
    bool read;
    std::string usageError;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CommandLineCases : public testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, ActsInOrderAndRefusesWhatItCannotRead) {
    const Case& c = GetParam();
    Parsed p = parse(c.args);
    EXPECT_EQ(p.actions, c.actions);
    EXPECT_EQ(p.usageError, c.usageError);
    if (c.usageError.empty()) {
        EXPECT_EQ(p.read, c.read);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineCases,
    testing::Values(
        Case{"Nothing", {}, "", true, ""},
        Case{"InAnyOrder",
             {"--old", "A1", "--force", "--rows", "5"},
             "old=A1;force;rows=5;",
             true,
             ""},
        // A value is the next argument whatever it looks like: a code may start with dashes.
        Case{"ValueLikeAnOption", {"--old", "--force"}, "old=--force;", true, ""},
        Case{"EmptyValue", {"--old", ""}, "old=;", true, ""},
        Case{"RepeatedRunsAgain", {"--old", "A", "--old", "B"}, "old=A;old=B;", true, ""},
        Case{"Unknown",
             {"--force", "--bogus", "--old", "A"},
             "force;",
             false,
             "unknown argument: --bogus"},
        Case{"NotAnOptionAtAll", {"A1"}, "", false, "unknown argument: A1"},
        Case{"ValueMissing", {"--force", "--old"}, "force;", false, "--old needs a value"},
        // Help ends the reading there, so what follows it is neither run nor refused.
        Case{"HelpStops", {"--force", "--help", "--bogus", "--old"}, "force;", false, ""},
        Case{"HelpByItsOtherName", {"-h"}, "", false, ""},
        Case{"UnknownBeforeHelp", {"--bogus", "--help"}, "", false, "unknown argument: --bogus"}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A tool's own complaint about a value keeps its own type and text, so that each tool still
// answers as it did (some with their usage, some without).
TEST(CommandLine, AnActionsFailurePassesThroughAsItIs) {
    tool_support::CommandLine line;
    line.option({"--rows"}, [](const std::string&) { throw std::invalid_argument("stoll"); });
    std::vector<std::string> args = {"tool", "--rows", "x"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    try {
        line.parse(static_cast<int>(argv.size()), argv.data());
        FAIL() << "no exception";
    } catch (const tool_support::UsageError&) {
        FAIL() << "turned into a usage error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "stoll");
    }
}

}  // namespace
