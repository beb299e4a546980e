#include "programs/support/CommandLine.h"

#include <langinfo.h>
#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "db/AsciiText.h"
#include "db/Termination.h"
#include "programs/support/UsageError.h"

namespace tool_support {

namespace {

std::vector<std::string> spelt(CommandLine::Names names) {
    return std::vector<std::string>(names.begin(), names.end());
}

extern "C" void onTerminationSignal(int) { db::requestTermination(); }

// The character set a locale's name gives after its dot ("zh_TW.Big5@x" gives "Big5"), empty
// for a name that gives none.
std::string codesetNamedIn(std::string_view locale) {
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view rest = locale.substr(dot + 1);
    return std::string(rest.substr(0, rest.find('@')));
}

bool namesUtf8(std::string codeset) {
    codeset.erase(
        std::remove_if(codeset.begin(), codeset.end(), [](char c) { return c == '-' || c == '_'; }),
        codeset.end());
    return db::equalsIgnoreCase(codeset, "utf8");
}

// The character set the terminal writes the command line in, as the
// environment's locale names it; empty where it names none. A locale this
// machine lacks still says what the terminal writes: Debian makes none but
// those chosen, and ssh hands LANG on from the operator's own machine.
// The program's own locale stays the C locale.
std::string terminalCodeset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string kept = current != nullptr ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        codeset = ::nl_langinfo(CODESET);
    } else {
        // The variable the C library would have taken the locale from.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value == nullptr || *value == '\0') continue;
            codeset = codesetNamedIn(value);
            break;
        }
    }
    std::setlocale(LC_CTYPE, kept.c_str());
    return codeset;
}

// Codes are taken as UTF-8. Typed where the terminal writes another
// character set they are other codes, some without a word (a Big5 terminal's
// 禮 is the bytes of UTF-8's §), so such a command line is refused. The C
// locale says nothing of the terminal: its bytes are taken as UTF-8.
void refuseCodesOutsideUtf8(const std::vector<std::string>& operands) {
    const bool ascii = std::all_of(operands.begin(), operands.end(), [](const std::string& o) {
        return std::all_of(o.begin(), o.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    });
    if (ascii) return;
    const std::string codeset = terminalCodeset();
    if (codeset.empty() || namesUtf8(codeset) || codeset == "ANSI_X3.4-1968") return;
    throw UsageError("the codes on the command line are read as UTF-8, and this terminal writes " +
                     codeset + ": run the command where the locale is a UTF-8 one (LANG=C.UTF-8)");
}

}  // namespace

std::vector<char*> splitOperands(int argc, char** argv, std::vector<std::string>& operands,
                                 std::initializer_list<std::string_view> withValue) {
    std::vector<char*> options{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) operands.emplace_back(argv[i]);
            break;
        }
        if (arg.size() > 1 && arg.front() == '-') {
            options.push_back(argv[i]);
            if (i + 1 < argc &&
                std::find(withValue.begin(), withValue.end(), arg) != withValue.end())
                options.push_back(argv[++i]);
        } else {
            operands.emplace_back(argv[i]);
        }
    }
    refuseCodesOutsideUtf8(operands);
    return options;
}

void endAfterTheStatementOnSignals() {
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ignoreTheSignalsOnceTheWorkIsOver() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CommandLine::flag(Names names, std::function<void()> action) {
    m_options.push_back({spelt(names), std::move(action), nullptr, false});
}

void CommandLine::option(Names names, std::function<void(const std::string&)> action) {
    m_options.push_back({spelt(names), nullptr, std::move(action), false});
}

void CommandLine::help(Names names) { m_options.push_back({spelt(names), nullptr, nullptr, true}); }

const CommandLine::Option* CommandLine::find(std::string_view name) const {
    // The first match in order of registration wins, so a name registered twice reaches only its
    // earlier option.
    for (const Option& o : m_options) {
        for (const std::string& n : o.names) {
            if (n == name) return &o;
        }
    }
    return nullptr;
}

bool CommandLine::parse(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const Option* o = find(arg);
        if (o == nullptr) throw UsageError("unknown argument: " + std::string(arg));
        if (o->help) return false;
        if (o->flag) {
            o->flag();
            continue;
        }
        if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
        // The value is consumed here without a lookup: in `--out --help`, --help becomes the value
        // of --out.
        o->withValue(argv[++i]);
    }
    return true;
}

}  // namespace tool_support
