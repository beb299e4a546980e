// Sets the merge password: asks for it twice without echo and stores only its salted hash, in
// the current user's settings or, with --system, in the machine's settings that bind every
// operator. With --check, tells whether those settings hold a usable hash instead.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "QuorlanVersion.h"
#include "db/IniFile.h"
#include "db/UserSettings.h"
#include "programs/support/CommandLine.h"
#include "programs/support/HiddenInput.h"
#include "programs/support/UsageError.h"
#include "vendor_code/MergePassword.h"

namespace {

namespace merge_password = vendor_code::merge_password;

// The exit codes of --check.
constexpr int kHashSet = 0;
// Numbering resumes at 3 because 1 and 2 keep their general meaning under --check: 1 for an
// unreadable file or an exception, 2 for a wrong command line. A script can so tell an unset
// password from a check that failed.
constexpr int kNotSet = 3;
constexpr int kNotAHash = 4;

// Says what the settings file holds, never the value itself: a value that is no hash may be a
// password written there by hand.
int check(const std::string& file) {
    const std::string setting =
        std::string(merge_password::kKey) + " in [" + merge_password::kSection + "] of " + file;
    // With an error_code, exists answers false on a failed lookup instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        std::cout << "No merge password is set: there is no settings file " << file << "\n";
        return kNotSet;
    }
    // Tested before the load, so that a file which exists but is closed to this account gets its
    // own message and exit code 1, not an answer about the value.
    if (::access(file.c_str(), R_OK) != 0) {
        std::cout << file << " cannot be read by this account, so no merge password matches; "
                  << "the administrator adds operators to group " << merge_password::kOperatorGroup
                  << "\n";
        return 1;
    }
    const std::optional<std::string> stored =
        db::IniFile::load(file).value(merge_password::kSection, merge_password::kKey);
    if (!stored) {
        std::cout << "No merge password is set: there is no " << setting << "\n";
        return kNotSet;
    }
    // Must come before isHash: an empty value counts as not set (3), just as a missing key does,
    // and not as a malformed hash (4).
    if (stored->empty()) {
        std::cout << "No merge password is set: " << setting << " is empty\n";
        return kNotSet;
    }
    if (!merge_password::isHash(*stored)) {
        std::cout << setting
                  << " is not a password hash, so no merge password matches it; set the "
                     "password with "
                  << merge_password::kSetter << "\n";
        return kNotAHash;
    }
    std::cout << setting << " holds a password hash\n";
    return kHashSet;
}

// The choices parse gathers for main. Both check and system may be set: --system then picks the
// file that --check looks at.
struct Options {
    bool check = false;
    bool system = false;
    bool version = false;
    bool help = false;
};

Options parse(int argc, char** argv) {
    Options options;
    // Makes the action for a flag that may be given only once. The closure holds a reference to
    // the field in options, so the field itself remembers an earlier use: in "--check --check" the
    // first sets it, the second finds it true and throws "--check twice".
    auto once = [](bool& seen, const char* name) {
        return [&seen, name] {
            if (seen) throw tool_support::UsageError(std::string(name) + " twice");
            seen = true;
        };
    };
    tool_support::CommandLine line;
    line.flag({"--check"}, once(options.check, "--check"));
    line.flag({"--system"}, once(options.system, "--system"));
    line.flag({"--version"}, [&] { options.version = true; });
    line.help({"--help", "-h"});
    // The actions run inside this call, while options is still in scope. CommandLine::parse
    // returns false as soon as it meets a help flag and leaves the rest unread: "--help --bogus"
    // shows the help, whereas "--bogus --help" throws.
    options.help = !line.parse(argc, argv);
    return options;
}

// Goes to standard output when asked for and to standard error after a wrong command line. The
// --check codes are printed from the constants, so the text follows them if they change.
void usage(std::ostream& out) {
    out << "usage: " << merge_password::kSetter << " [--system] [--check]\n"
        << "Asks twice for the merge password and stores its hash in\n  "
        << db::user_settings::path() << "\n"
        << "--system  stores it for every user of this machine instead, in\n  "
        << db::user_settings::systemPath() << "\n"
        << "          (run as root); where that holds one, it is the merge password and\n"
        << "          each user's own is ignored\n"
        << "--check   tells whether that file holds a usable merge password hash,\n"
        << "          without showing it, and exits with\n"
        << "            " << kHashSet << "  it holds one\n"
        << "            " << kNotSet
        << "  no merge password is set (no file, no setting, or an empty one)\n"
        << "            " << kNotAHash
        << "  the setting is not a hash (a password written there by hand, say):\n"
        << "               no merge password matches it\n"
        << "--version  prints the version; --help  prints this\n"
        << "Exit codes otherwise: 0 set, 1 failed or nothing changed, 2 a wrong command line.\n";
}

// Every refusal comes before the first store call, so "nothing was changed" holds for each. The
// root test precedes the prompts, sparing the user two entries that could not be used.
int setPassword(bool system) {
    if (system && ::geteuid() != 0) {
        std::cerr << "Only root sets the merge password of every user: run "
                  << merge_password::kSetter << " --system as root; nothing was changed.\n";
        return 1;
    }
    std::string first = tool_support::askHidden("New merge password: ");
    std::string second = tool_support::askHidden("Again: ");
    if (first != second) {
        std::cerr << "The two entries differ; nothing was changed.\n";
        return 1;
    }
    // Reached only with equal entries, so this means both were empty; one empty and one filled
    // entry is reported above as a difference.
    if (first.empty()) {
        std::cerr << "An empty merge password is not accepted; nothing was changed.\n";
        return 1;
    }
    // Advice only: seven bytes draw the note and are still stored, eight draw none.
    if (first.size() < 8) {
        std::cerr << "Note: a short password is soon found by whoever can read its hash; "
                     "eight characters or more are recommended.\n";
    }
    if (system) {
        merge_password::storeForSystem(first);
        std::cerr << "The merge password of every user is set in "
                  << db::user_settings::systemPath() << "\n";
        return 0;
    }
    merge_password::store(first);
    std::cerr << "The merge password is set in " << db::user_settings::path() << "\n";
    // Asked after storing, since a machine-wide setting outranks the user's own. The hash has been
    // stored either way, so the exit code stays 0 and the user is merely told that it has no
    // effect.
    const merge_password::Setting applies = merge_password::effectiveSetting(
        db::user_settings::systemPath(), db::user_settings::path());
    if (applies.system) {
        std::cerr << "Note: " << applies.file
                  << " sets the merge password of every user here, so this one is ignored.\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const tool_support::UsageError& e) {
        std::cerr << e.what() << "\n";
        usage(std::cerr);
        return 2;
    }
    // Help is tested first, so "--version --help" prints the usage and not the version.
    if (options.help) {
        usage(std::cout);
        return 0;
    }
    if (options.version) {
        std::cout << merge_password::kSetter << " " << QUORLAN_VERSION << "\n";
        return 0;
    }
    try {
        // Checking the machine's settings does not require root; only setPassword makes that
        // demand.
        if (options.check)
            return check(options.system ? db::user_settings::systemPath()
                                        : db::user_settings::path());
        return setPassword(options.system);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
