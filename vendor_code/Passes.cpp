#include "vendor_code/Passes.h"

#include <exception>
#include <string>

#include "db/AsciiText.h"
#include "db/DbError.h"
#include "db/SqlText.h"
#include "db/Termination.h"
#include "vendor_code/TableName.h"

namespace vendor_code {

namespace {

bool isMerge(const TVendorCodeRequest& request) { return request.Mode == TVendorCodeMode::Merge; }

// "UPDATE <table> SET <column> = ? WHERE <condition> = ?", new code first.
// `identifier` names the table in the statement; `name` is the table as the
// catalogue lists it (padded, as bytes) or a fixed table's name.
void update(db::DataAccess& data, Pass pass, const std::string& name, const std::string& identifier,
            const char* column, const char* condition, const std::string& newCode,
            const std::string& conditionCode) {
    data.executeUpdate(
        {passKey(pass), std::string(db::withoutPadding(name)), column, condition, newCode,
         conditionCode,
         "UPDATE " + identifier + " SET " + column + " = ? WHERE " + condition + " = ?",
         identifier});
}

// A listed table, named as the catalogue delivered it.
void update(db::DataAccess& data, Pass pass, const TableName& listed, const char* column,
            const char* condition, const std::string& newCode, const std::string& conditionCode) {
    update(data, pass, listed.bytes(), data.tableIdentifier(listed.bytes()), column, condition,
           newCode, conditionCode);
}

// The loop every pass shares: nothing at all for an empty list; otherwise
// the gauge restarts at 0 of the row count and moves on before each row's
// statements, so it shows the table being worked on.
template <typename PerTable>
void forEachListedTable(db::DataAccess& data, Gauge& gauge, const char* column,
                        PassProgress* progress, PerTable perTable) {
    db::ClientDataSet& tables = db::TablesWithColumn(data, column);
    if (tables.recordCount() == 0) return;
    gauge.SetMaxValue(tables.recordCount());
    gauge.SetValue(0);
    while (!tables.eof()) {
        gauge.SetValue(gauge.Value() + 1);
        const TableName name(tables.fieldBytes(0));
        perTable(name);
        if (progress != nullptr) progress->lastTableDone = name.display();
        tables.next();
    }
}

// The catalogue lists the passes will go through, and whether a pass
// passes over PROVIDER in its list (and so never writes that name).
struct ListedColumn {
    const char* column;
    bool providerPassedOver;
};

std::vector<ListedColumn> listedColumns(const TVendorCodeRequest& request) {
    // A merge writes PROVIDER's name only for its center vendor statement.
    std::vector<ListedColumn> columns = {
        {"PROVIDER_ID", isMerge(request) && !request.ChangeCenterVendor}};
    if (request.ChangeAccountAttribution) columns.push_back({"PROVIDER_IDAC", isMerge(request)});
    if (request.ChangeCenterVendor && !isMerge(request))
        columns.push_back({"CENTER_PROVIDERID", true});
    return columns;
}

// Bare, lower_t is LOWER_T: the update would leave one table as it was and
// change another twice without a word. Each pass lists its tables only when
// it starts, so every list is read here, before the first statement.
void checkNamesWritable(db::DataAccess& data, const TVendorCodeRequest& request) {
    const int dialect = data.sqlDialect();
    if (dialect >= 3) return;
    for (const ListedColumn& listed : listedColumns(request)) {
        for (db::ClientDataSet& tables = db::TablesWithColumn(data, listed.column); !tables.eof();
             tables.next()) {
            const TableName name(tables.fieldBytes(0));
            if (listed.providerPassedOver && name.trimmed() == "PROVIDER") continue;
            const std::string why = db::whyNotBare(name.bytes());
            if (why.empty()) continue;
            throw db::DbError("Unable to name the table \"" + name.display() +
                              "\" under SQL dialect " + std::to_string(dialect) + ": " + why +
                              ", and only dialect 3 takes names in double quotes. Nothing was "
                              "changed.");
        }
    }
}

}  // namespace

const char* passKey(Pass pass) {
    switch (pass) {
        case Pass::Rename:
            return "rename";
        case Pass::AccountAttribution:
            return "account-attribution";
        case Pass::CenterVendor:
            return "center-vendor";
    }
    return "";
}

std::optional<Pass> passFromKey(std::string_view key) {
    for (Pass pass : {Pass::Rename, Pass::AccountAttribution, Pass::CenterVendor}) {
        if (key == passKey(pass)) return pass;
    }
    return std::nullopt;
}

void renamePass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                std::vector<SkippedTable>& skipped, PassProgress* progress) {
    const std::string& oldCode = request.OldCode;
    const std::string& newCode = request.NewCode;

    forEachListedTable(data, gauge, "PROVIDER_ID", progress, [&](const TableName& name) {
        const std::string untrimmed = name.untrimmed();

        if (!isMerge(request)) {
            update(data, Pass::Rename, name, "PROVIDER_ID", "PROVIDER_ID", newCode, oldCode);
            if (request.ChangeCenterVendor) {
                // Untrimmed: a padded catalogue name never matches, so in
                // practice the center vendor pass does this work.
                for (const char* center : kCenterTables) {
                    if (untrimmed == center) {
                        update(data, Pass::Rename, name, "CENTER_PROVIDERID", "CENTER_PROVIDERID",
                               newCode, oldCode);
                        break;
                    }
                }
            }
            return;
        }

        if (name.trimmed() == "PROVIDER") {
            // The old vendor's own row stays beside the one that has the
            // new code already.
            if (request.ChangeCenterVendor && untrimmed == "PROVIDER") {
                update(data, Pass::Rename, name, "CENTER_PROVIDERID", "PROVIDER_ID", newCode,
                       oldCode);
            }
            return;
        }

        const char* running = "PROVIDER_ID";
        try {
            update(data, Pass::Rename, name, running, "PROVIDER_ID", newCode, oldCode);
            for (const char* center : kCenterTables) {
                if (untrimmed == center) {
                    running = "CENTER_PROVIDERID";
                    update(data, Pass::Rename, name, running, "CENTER_PROVIDERID", newCode,
                           oldCode);
                    break;
                }
            }
        } catch (const db::TerminationRequested&) {
            // The tool is going away: no table is failing, none is to be reported.
            throw;
        } catch (const db::DbError& e) {
            // Typically the new vendor already has a row under a unique key
            // here. The merge goes on; the operator hears of it at the end.
            skipped.push_back({name.display(), running, e.uniqueKey(),
                               e.uniqueKey().empty() ? e.serverReason() : std::string(),
                               e.lockConflict(), e.outcomeUnknown()});
        } catch (const std::exception& e) {
            skipped.push_back({name.display(), running, {}, e.what(), false});
        } catch (...) {
            skipped.push_back({name.display(), running, {}, "unknown failure", false});
        }
    });
}

void accountAttributionPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                            PassProgress* progress) {
    if (isMerge(request)) {
        // Reads the row the rename pass left current: its last table, whose
        // padded name never equals PROVIDER, so in practice the pass runs.
        db::ClientDataSet& left = data.resultSet();
        if (TableName(left.fieldBytes(0)).untrimmed() == "PROVIDER") return;
    }
    forEachListedTable(data, gauge, "PROVIDER_IDAC", progress, [&](const TableName& name) {
        if (isMerge(request) && name.trimmed() == "PROVIDER") return;
        update(data, Pass::AccountAttribution, name, "PROVIDER_IDAC", "PROVIDER_ID",
               request.NewCode, request.NewCode);
    });
}

void centerVendorPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                      PassProgress* progress, std::vector<SkippedTable>* skipped) {
    if (!isMerge(request)) {
        forEachListedTable(data, gauge, "CENTER_PROVIDERID", progress, [&](const TableName& name) {
            // PROVIDER gets its statement below, as the first fixed table.
            if (name.trimmed() == "PROVIDER") return;
            update(data, Pass::CenterVendor, name, "CENTER_PROVIDERID", "CENTER_PROVIDERID",
                   request.NewCode, request.OldCode);
        });
    }
    for (const char* table : kCenterTables) {
        update(data, Pass::CenterVendor, table, table, "CENTER_PROVIDERID", "CENTER_PROVIDERID",
               request.NewCode, request.OldCode);
        if (skipped != nullptr) {
            // A lock that held the rename pass's statement may be gone by now;
            // the report must not say of a center code that moved here that
            // it stayed (nor, of one the lost connection left undecided, that
            // it is still in doubt).
            std::erase_if(*skipped, [&](const SkippedTable& passedOver) {
                return passedOver.column == "CENTER_PROVIDERID" && passedOver.name == table;
            });
        }
        if (progress != nullptr) progress->lastTableDone = table;
    }
}

void runPasses(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
               std::vector<SkippedTable>& skipped, const std::function<void(Pass)>& starting,
               PassProgress* progress) {
    if (progress != nullptr) {
        progress->due = {Pass::Rename};
        if (request.ChangeAccountAttribution) progress->due.push_back(Pass::AccountAttribution);
        if (request.ChangeCenterVendor) progress->due.push_back(Pass::CenterVendor);
    }
    checkNamesWritable(data, request);
    auto start = [&](Pass pass) {
        // Each pass after the first changes or reads again the rows the one before changed.
        // Those rows' old versions can be cleaned up only once no transaction that began before
        // they were replaced is left; ending the shared one here lets the next pass clean them
        // up as it meets them, as after a transaction per statement, instead of leaving all of
        // them to whoever reads the tables next.
        if (pass != Pass::Rename) data.endSharedTransaction();
        if (progress != nullptr) {
            ++progress->started;
            progress->lastTableDone.clear();
        }
        if (starting) starting(pass);
    };
    start(Pass::Rename);
    renamePass(data, gauge, request, skipped, progress);
    if (request.ChangeAccountAttribution) {
        start(Pass::AccountAttribution);
        accountAttributionPass(data, gauge, request, progress);
    }
    if (request.ChangeCenterVendor) {
        start(Pass::CenterVendor);
        centerVendorPass(data, gauge, request, progress, &skipped);
    }
}

}  // namespace vendor_code
