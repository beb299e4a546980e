// Sets the merge password of the current user's settings: asks for it
// twice without echo and stores only its salted hash. With --check, tells
// whether the settings hold a usable hash instead.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "MergePassword.h"
#include "UsageError.h"
#include "UserSettings.h"

namespace {

// Prompts on stderr, which leaves stdout unused, and reads one line from standard input. Echo is
// switched off only when that input is a terminal, so piped input works too. End of input throws,
// while a bare Enter returns an empty string that main turns down later.
std::string ask(const char* prompt) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // Both calls must succeed: saved is written back after the read, so it has to hold the
    // terminal's real settings and not the zeroes it starts with.
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared, so line editing such as backspace keeps working. TCSAFLUSH also
        // drops keys typed before the prompt took effect.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // The result is kept rather than thrown on at once, because the terminal must get its echo
    // back before this function leaves by either route.
    bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the cursor is still on the prompt's line.
        std::cerr << '\n';
    }
    if (!got) throw std::runtime_error("no password given");
    return line;
}

namespace merge_password = vendor_code::merge_password;

// The exit codes of --check.
constexpr int kHashSet = 0;
// Kept apart from 1 and 2, which main returns for a failure and for wrong usage, so a script can
// tell the cases from each other.
constexpr int kNotSet = 3;
constexpr int kNotAHash = 4;

// Says what the settings hold, never the value itself: a value that is no hash may be a password
// written there by hand.
int check() {
    const std::string file = db::user_settings::path();
    const std::string setting =
        std::string(merge_password::kKey) + " in [" + merge_password::kSection + "] of " + file;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        std::cout << "No merge password is set: there is no settings file " << file << "\n";
        return kNotSet;
    }
    const std::optional<std::string> stored =
        db::user_settings::value(merge_password::kSection, merge_password::kKey);
    if (!stored) {
        std::cout << "No merge password is set: there is no " << setting << "\n";
        return kNotSet;
    }
    if (stored->empty()) {
        std::cout << "No merge password is set: " << setting << " is empty\n";
        return kNotSet;
    }
    // Comes after the empty test, so an empty setting gives 3 and only a non-empty value that is
    // no hash gives 4.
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

// True for --check; throws UsageError for anything else, --check twice included.
bool checkAsked(int argc, char** argv) {
    bool asked = false;
    tool_support::CommandLine line;
    // The handler captures asked by reference and has to be registered before parse runs.
    line.flag({"--check"}, [&] {
        if (asked) throw tool_support::UsageError("--check twice");
        asked = true;
    });
    line.parse(argc, argv);
    return asked;
}

}  // namespace

int main(int argc, char** argv) {
    bool checking = false;
    try {
        checking = checkAsked(argc, argv);
    } catch (const tool_support::UsageError&) {
        std::cerr << "usage: " << argv[0] << " [--check]\n"
                  << "Asks twice for the merge password and stores its hash in\n  "
                  << db::user_settings::path() << "\n"
                  << "--check  tells whether that file holds a usable merge password hash,\n"
                  << "         without showing it, and exits with\n"
                  << "           " << kHashSet << "  it holds one\n"
                  << "           " << kNotSet
                  << "  no merge password is set (no file, no setting, or an empty one)\n"
                  << "           " << kNotAHash
                  << "  the setting is not a hash (a password written there by hand, say):\n"
                  << "              no merge password matches it\n"
                  << "Exit codes otherwise: 0 set, 1 failed or nothing changed, 2 this usage.\n";
        return 2;
    }
    if (checking) {
        try {
            return check();
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    try {
        std::string first = ask("New merge password: ");
        std::string second = ask("Again: ");
        // Compared before the empty test: "abc" followed by a bare Enter is reported as differing,
        // and only two empty entries reach the next check.
        if (first != second) {
            std::cerr << "The two entries differ; nothing was changed.\n";
            return 1;
        }
        if (first.empty()) {
            std::cerr << "An empty merge password is not accepted; nothing was changed.\n";
            return 1;
        }
        // Reached only with two equal, non-empty entries; an exception from here ends in the
        // handler below with exit code 1.
        vendor_code::merge_password::store(first);
        std::cerr << "The merge password is set in " << db::user_settings::path() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
