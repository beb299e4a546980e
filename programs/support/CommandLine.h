#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tool_support {

// The options of one of the tools' programs: each is named (once or more, as in --help, -h) and
// says what to do when met. A value is the argument after the option's name, taken as it is;
// turning it into a number, and what to say when it is none, is the tool's own business, so that
// every tool keeps its own messages.
// Splits the arguments into the options (argv[0] first, ready for CommandLine::parse) and the
// operands, in their order. An operand may begin with "-" after "--", which ends the options; the
// value of an option in `withValue` goes with it, whatever it looks like. The operands are codes,
// taken as UTF-8: where the environment's locale writes another character set and an operand is
// not ASCII, UsageError says so.
std::vector<char*> splitOperands(int argc, char** argv, std::vector<std::string>& operands,
                                 std::initializer_list<std::string_view> withValue = {});

// Ctrl-C and a polite kill (SIGINT, SIGTERM) end the program's database work after the statement
// in flight (db::requestTermination), instead of at once.
void endAfterTheStatementOnSignals();
// Once that work is over and its connections are closed, the two signals have nothing left to
// end, and are ignored: the client library's handler, which took them over at its first
// attachment, would wake its shutdown thread into what the exit is tearing down, and a run that
// had finished ended with a crash instead of its status.
void ignoreTheSignalsOnceTheWorkIsOver();

class CommandLine {
public:
    using Names = std::initializer_list<std::string_view>;

    // An option without a value.
    void flag(Names names, std::function<void()> action);
    // An option followed by its value.
    void option(Names names, std::function<void(const std::string&)> action);
    // Asks for the usage: the arguments after it are not read at all.
    void help(Names names);

    // Goes through the arguments in order; false when they asked for the usage. Throws
    // UsageError for an option nobody named ("unknown argument: X") and for one whose value is
    // missing ("X needs a value"); whatever an action throws passes through.
    bool parse(int argc, char** argv) const;

private:
    struct Option {
        std::vector<std::string> names;
        std::function<void()> flag;
        std::function<void(const std::string&)> withValue;
        bool help = false;
    };
    const Option* find(std::string_view name) const;

    std::vector<Option> m_options;
};

}  // namespace tool_support
