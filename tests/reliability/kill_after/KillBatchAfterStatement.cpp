// quorlan-batch's command (the same code: the programs' own batch library)
// in a process that kills itself (SIGKILL, as a crash or a power cut would
// end it) the moment its Nth statement that changes rows has returned,
// whether the server did it or refused it. What it leaves in the database
// and in the run journal is exactly what was made permanent by then.
//
//   quorlan_test_batch_kill_after_statement N [quorlan-batch's arguments]
//
// The definition files, the settings (the merge password) and the run
// journal are found as quorlan-batch finds them (XDG_CONFIG_HOME,
// XDG_STATE_HOME); the merge password is read from standard input. N = 0
// runs to the end, prints the report, then each statement sent, one a line:
// "statement<TAB>number<TAB>ok|refused<TAB>text<TAB>parameter<TAB>...", so
// that a test can name the statement to be killed after. It exits as
// quorlan-batch would.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/ForwardingAccess.h"
#include "journal/Journal.h"
#include "programs/batch/BatchCommand.h"
#include "programs/support/HiddenInput.h"
#include "programs/support/UsageError.h"

namespace {

struct Sent {
    long number = 0;
    bool refused = false;
    std::string text;
    db::Params params;
};

class KillingAccess final : public db::ForwardingAccess {
public:
    KillingAccess(db::DataAccess& data, long killAfter)
        : ForwardingAccess(data), m_killAfter(killAfter) {}

    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        return std::make_unique<Killing>(m_data.prepareCommand(text), *this, text);
    }

    std::vector<Sent> sent;

private:
    class Killing final : public db::PreparedCommand {
    public:
        Killing(std::unique_ptr<db::PreparedCommand> real, KillingAccess& owner, std::string text)
            : m_real(std::move(real)), m_owner(owner), m_text(std::move(text)) {}
        std::optional<std::int64_t> execute(const db::Params& params) override {
            try {
                auto count = m_real->execute(params);
                m_owner.returned({0, false, m_text, params});
                return count;
            } catch (...) {
                m_owner.returned({0, true, m_text, params});
                throw;
            }
        }

    private:
        std::unique_ptr<db::PreparedCommand> m_real;
        KillingAccess& m_owner;
        std::string m_text;
    };

    void returned(Sent statement) {
        statement.number = static_cast<long>(sent.size()) + 1;
        sent.push_back(std::move(statement));
        if (sent.back().number == m_killAfter) ::raise(SIGKILL);
    }

    long m_killAfter;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s N [quorlan-batch's arguments]\n", argv[0]);
        return batch::kCouldNotStart;
    }
    const long killAfter = std::atol(argv[1]);
    std::vector<char*> arguments = {argv[0]};
    for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
    batch::Outcome outcome;
    std::vector<Sent> sent;
    try {
        const batch::Arguments args =
            batch::parse(static_cast<int>(arguments.size()), arguments.data());
        batch::pairsOf(args);
        journal::Journal journal;
        db::Database database;
        KillingAccess access(database, killAfter);
        batch::ProgressLine progress(stderr, false);
        try {
            batch::run(
                args, access, journal, [] { return tool_support::askHidden("Merge password: "); },
                progress, outcome);
        } catch (...) {
            sent = access.sent;
            throw;
        }
        sent = access.sent;
    } catch (const std::exception& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = e.what();
    }
    std::cout << batch::textReport(outcome);
    for (const Sent& s : sent) {
        std::cout << "statement\t" << s.number << "\t" << (s.refused ? "refused" : "ok") << "\t"
                  << s.text;
        for (const std::string& param : s.params) std::cout << "\t" << param;
        std::cout << "\n";
    }
    return outcome.status;
}
