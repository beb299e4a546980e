#include "Passes.h"

#include <exception>

#include "DbError.h"
#include "TableName.h"
#include "Termination.h"

namespace vendor_code {

namespace {

bool isMerge(const TVendorCodeRequest& request) { return request.Mode == TVendorCodeMode::Merge; }

// "UPDATE <table> SET <column> = ? WHERE <condition> = ?", new code first.
void update(db::DataAccess& data, const std::string& table, const char* column,
            const char* condition, const std::string& newCode, const std::string& conditionCode) {
    data.ExecuteCommand("UPDATE " + table + " SET " + column + " = ? WHERE " + condition + " = ?",
                        {newCode, conditionCode});
}

// The loop every pass shares: nothing at all for an empty list; otherwise
// the gauge restarts at 0 of the row count and moves on before each row's
// statements, so it shows the table being worked on.
template <typename PerTable>
void forEachListedTable(db::DataAccess& data, Gauge& gauge, const char* column, PerTable perTable) {
    db::ClientDataSet& tables = db::TablesWithColumn(data, column);
    if (tables.recordCount() == 0) return;
    gauge.SetMaxValue(tables.recordCount());
    gauge.SetValue(0);
    while (!tables.eof()) {
        gauge.SetValue(gauge.Value() + 1);
        perTable(TableName(tables.fieldBytes(0), tables.fieldAsText(0)));
        tables.next();
    }
}

}  // namespace

void renamePass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                std::vector<SkippedTable>& skipped) {
    const std::string& oldCode = request.OldCode;
    const std::string& newCode = request.NewCode;

    forEachListedTable(data, gauge, "PROVIDER_ID", [&](const TableName& name) {
        const std::string table = data.tableIdentifier(name.bytes());
        const std::string untrimmed = name.untrimmed();

        if (!isMerge(request)) {
            update(data, table, "PROVIDER_ID", "PROVIDER_ID", newCode, oldCode);
            if (request.ChangeCenterVendor) {
                // Untrimmed: a padded catalogue name never matches, so in
                // practice the center vendor pass does this work.
                for (const char* center : kCenterTables) {
                    if (untrimmed == center) {
                        update(data, table, "CENTER_PROVIDERID", "CENTER_PROVIDERID", newCode,
                               oldCode);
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
                update(data, table, "CENTER_PROVIDERID", "PROVIDER_ID", newCode, oldCode);
            }
            return;
        }

        const char* running = "PROVIDER_ID";
        try {
            update(data, table, running, "PROVIDER_ID", newCode, oldCode);
            for (const char* center : {"UPAY_TOTAL", "UPAY_SUB_TEMP", "UPAY_SUB"}) {
                if (untrimmed == center) {
                    running = "CENTER_PROVIDERID";
                    update(data, table, running, "CENTER_PROVIDERID", newCode, oldCode);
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
                               e.uniqueKey().empty() ? e.serverReason() : std::string()});
        } catch (const std::exception& e) {
            skipped.push_back({name.display(), running, {}, e.what()});
        } catch (...) {
            skipped.push_back({name.display(), running, {}, "unknown failure"});
        }
    });
}

void accountAttributionPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request) {
    if (isMerge(request)) {
        // Reads the row the rename pass left current: its last table, whose
        // padded name never equals PROVIDER, so in practice the pass runs.
        db::ClientDataSet& left = data.resultSet();
        if (TableName(left.fieldBytes(0), left.fieldAsText(0)).untrimmed() == "PROVIDER") return;
    }
    forEachListedTable(data, gauge, "PROVIDER_IDAC", [&](const TableName& name) {
        if (isMerge(request) && name.trimmed() == "PROVIDER") return;
        update(data, data.tableIdentifier(name.bytes()), "PROVIDER_IDAC", "PROVIDER_ID",
               request.NewCode, request.NewCode);
    });
}

void centerVendorPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request) {
    if (!isMerge(request)) {
        forEachListedTable(data, gauge, "CENTER_PROVIDERID", [&](const TableName& name) {
            // PROVIDER gets its statement below, as the first fixed table.
            if (name.trimmed() == "PROVIDER") return;
            update(data, data.tableIdentifier(name.bytes()), "CENTER_PROVIDERID",
                   "CENTER_PROVIDERID", request.NewCode, request.OldCode);
        });
    }
    for (const char* table : kCenterTables) {
        update(data, table, "CENTER_PROVIDERID", "CENTER_PROVIDERID", request.NewCode,
               request.OldCode);
    }
}

void runPasses(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
               std::vector<SkippedTable>& skipped, const std::function<void(Pass)>& starting) {
    auto start = [&](Pass pass) {
        if (starting) starting(pass);
    };
    start(Pass::Rename);
    renamePass(data, gauge, request, skipped);
    if (request.ChangeAccountAttribution) {
        start(Pass::AccountAttribution);
        accountAttributionPass(data, gauge, request);
    }
    if (request.ChangeCenterVendor) {
        start(Pass::CenterVendor);
        centerVendorPass(data, gauge, request);
    }
}

}  // namespace vendor_code
