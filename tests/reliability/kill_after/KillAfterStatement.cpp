// The update procedure as the OK button runs it, with a stand-in for the
// window, in a process that kills itself (SIGKILL, as a crash or a power cut
// would end it) the moment its Nth statement has returned. What it leaves in
// the database is exactly what the server made permanent by then.
//
//   quorlan_test_kill_after_statement CONNECTIONS DRIVERS OLD NEW N [merge PASSWORD]
//                                     [each-on-its-own]
//
// N = 0 runs to the end and prints the number of statements, then each
// UPDATE of the passes as "update <number> <pass> <table> <column>", so that a
// test can name the statement to be killed after. each-on-its-own keeps the
// procedure from sharing a transaction: every statement is then a
// transaction of its own, committed before it returns, as the tool always
// ran them before.
//
// The update is recorded in the run journal as the tool records it, in
// $XDG_STATE_HOME/quorlan/journal.sqlite: a test that looks at the record a
// killed run leaves gives the process a state folder of its own.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

namespace {

class KillingAccess final : public db::DataAccess {
public:
    KillingAccess(db::Database& database, long killAfter, bool sharedTransaction)
        : m_database(database), m_killAfter(killAfter), m_sharedTransaction(sharedTransaction) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        Returned returned(*this);
        return m_database.OpenResultSet(statement, params);
    }
    db::ClientDataSet& resultSet() override { return m_database.resultSet(); }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override {
        Returned returned(*this);
        m_database.ExecuteCommand(statement, params);
    }
    void executeUpdate(const db::Update& update) override {
        updates.push_back(
            {m_statements + 1, update.pass + " " + update.table + " " + update.column});
        Returned returned(*this);
        m_database.executeUpdate(update);
    }
    void checkParams(const db::Params& params) const override { m_database.checkParams(params); }
    std::string tableIdentifier(std::string_view catalogueName) const override {
        return m_database.tableIdentifier(catalogueName);
    }
    db::DatabaseIdentity databaseIdentity() override { return m_database.databaseIdentity(); }
    int sqlDialect() override { return m_database.sqlDialect(); }
    bool waitsOnLocks() const override { return m_database.waitsOnLocks(); }
    void beginProcedure() override {
        if (m_sharedTransaction) m_database.beginProcedure();
    }
    void endProcedure() noexcept override {
        if (m_sharedTransaction) m_database.endProcedure();
    }
    void endSharedTransaction() noexcept override {
        if (m_sharedTransaction) m_database.endSharedTransaction();
    }

    long statements() const { return m_statements; }

    // Each UPDATE of the passes: its number among all statements, and what it sets where.
    std::vector<std::pair<long, std::string>> updates;

private:
    // A statement that failed has returned too: the merge goes on after it.
    class Returned {
    public:
        explicit Returned(KillingAccess& access) : m_access(access) {}
        ~Returned() {
            if (++m_access.m_statements == m_access.m_killAfter) ::raise(SIGKILL);
        }
        Returned(const Returned&) = delete;
        Returned& operator=(const Returned&) = delete;

    private:
        KillingAccess& m_access;
    };

    db::Database& m_database;
    long m_killAfter;
    bool m_sharedTransaction;
    long m_statements = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s CONNECTIONS DRIVERS OLD NEW N [merge PASSWORD] "
                     "[each-on-its-own]\n",
                     argv[0]);
        return 2;
    }
    try {
        const std::string drivers = argv[2];
        stand_in::RecordingForm form;
        form.oldCode = argv[3];
        form.newCode = argv[4];
        form.accountAttribution = true;
        form.centerVendor = true;
        bool sharedTransaction = true;
        for (int i = 6; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "merge" && i + 1 < argc) {
                form.merge = true;
                form.password = argv[++i];
                vendor_code::merge_password::store(form.password);
            } else if (arg == "each-on-its-own") {
                sharedTransaction = false;
            } else {
                std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
                return 2;
            }
        }
        db::Database database(
            std::make_unique<db::SqlConnection>(argv[1], [drivers] { return drivers; }),
            db::CodePage("CP950"));
        KillingAccess access(database, std::atol(argv[5]), sharedTransaction);
        vendor_code::RunJournal journal;
        vendor_code::VendorCodeMaintenance(access, form, &journal).updateClick();
        std::printf("statements=%ld\n", access.statements());
        for (const auto& [number, update] : access.updates)
            std::printf("update %ld %s\n", number, update.c_str());
        for (const std::string& notice : form.notices) std::printf("notice: %s\n", notice.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
