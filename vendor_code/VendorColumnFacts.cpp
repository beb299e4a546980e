#include "vendor_code/VendorColumnFacts.h"

#include "db/AsciiText.h"

namespace vendor_code {

namespace {

// A table trigger's type holds up to three actions, two bits each, over
// "before" (even) and "after" (odd): update is action 2.
bool firesOnUpdate(long long type) {
    if (type < 1 || type >= 8192) return false;
    for (int slot = 1; slot <= 3; ++slot) {
        if ((((type + 1) >> (slot * 2 - 1)) & 3) == 2) return true;
    }
    return false;
}

std::string name(const db::ClientDataSet& rows, int field) {
    return std::string(db::withoutPadding(rows.fieldBytes(field)));
}

}  // namespace

CatalogueFacts vendorColumnFacts(db::DataAccess& data) {
    CatalogueFacts facts;
    db::ClientDataSet& views = data.OpenResultSet(
        "SELECT R.RDB$RELATION_NAME, V.RDB$RELATION_NAME FROM RDB$RELATIONS R "
        "LEFT JOIN RDB$VIEW_RELATIONS V ON V.RDB$VIEW_NAME = R.RDB$RELATION_NAME "
        "WHERE R.RDB$VIEW_BLR IS NOT NULL");
    while (!views.eof() && views.recordCount() > 0) {
        TableFacts& view = facts[name(views, 0)];
        view.view = true;
        const std::string base = name(views, 1);
        if (!base.empty()) view.drawnFrom.push_back(base);
        views.next();
    }
    db::ClientDataSet& triggers = data.OpenResultSet(
        "SELECT RDB$RELATION_NAME, RDB$TRIGGER_TYPE FROM RDB$TRIGGERS "
        "WHERE RDB$RELATION_NAME IS NOT NULL AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 "
        "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    while (!triggers.eof() && triggers.recordCount() > 0) {
        if (firesOnUpdate(std::stoll(triggers.fieldAsText(1))))
            facts[name(triggers, 0)].updateTrigger = true;
        triggers.next();
    }
    return facts;
}

std::function<std::size_t(const std::string&, const std::string&)> valuesPerStatementIn(
    db::DataAccess&) {
    return [](const std::string&, const std::string&) { return std::size_t{200}; };
}

}  // namespace vendor_code
