// Sets the merge password of the current user's settings: asks for it
// twice without echo and stores only its salted hash.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "MergePassword.h"
#include "UserSettings.h"

namespace {

std::string ask(const char* prompt) {
    std::cerr << prompt << std::flush;
    termios saved{};
    bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!got) throw std::runtime_error("no password given");
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::cerr << "usage: " << argv[0] << "\n"
                  << "Asks twice for the merge password and stores its hash in "
                  << db::UserSettings::path() << "\n";
        return 2;
    }
    try {
        std::string first = ask("New merge password: ");
        std::string second = ask("Again: ");
        if (first != second) {
            std::cerr << "The two entries differ; nothing was changed.\n";
            return 1;
        }
        if (first.empty()) {
            std::cerr << "An empty merge password is not accepted; nothing was changed.\n";
            return 1;
        }
        vendor_code::MergePassword::Store(first);
        std::cerr << "The merge password is set in " << db::UserSettings::path() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
