/*
 * Builds the replies to the command line as strings and prints nothing itself; both functions only
 * read argv, and they share one usage text.
 */
#include "app/CommandLineAnswer.h"

#include <string_view>

#include "QuorlanVersion.h"

namespace app {

namespace {

constexpr const char* kUsage =
    "usage: quorlan [--help] [--version]\n"
    "Opens the window in which a vendor's old code is changed to its new code in\n"
    "every table of the point-of-sale database that carries PROVIDER_ID. The\n"
    "database is the one named in section [Marvosa] of dbxconnections.ini; see\n"
    "quorlan(1) for where that file is looked for, and quorlan-preview(1) to see\n"
    "a change before making it.\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n";

}  // namespace

// The first recognised option wins: `--version --help` gives the version, and unrecognised
// arguments before it are passed over.
std::optional<std::string> commandLineAnswer(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return kUsage;
        if (arg == "--version") return std::string("quorlan ") + QUORLAN_VERSION + "\n";
    }
    return std::nullopt;
}

std::optional<std::string> commandLineRefusal(int argc, const char* const* argv) {
    // argv[0] holds the program's name, so a count of 1 means nothing is left; of several
    // leftovers, only the first is named.
    if (argc < 2) return std::nullopt;
    return std::string("unknown argument: ") + argv[1] + "\n" + kUsage;
}

}  // namespace app
