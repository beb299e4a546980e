#include "vendor_code/VendorColumnFacts.h"

#include "db/AsciiText.h"
#include "db/VendorColumns.h"

namespace vendor_code {

CatalogueFacts vendorColumnFacts(db::DataAccess& data) {
    CatalogueFacts facts;
    for (const db::VendorRelation& relation : db::readVendorColumns(data)) {
        TableFacts& table = facts[std::string(db::withoutPadding(relation.name))];
        table.view = relation.view;
        table.updateTrigger = relation.firesUpdateTriggers();
        for (const db::VendorColumn& column : relation.columns) table.columns[column.name] = column;
    }
    // The tables each view is drawn from: writing the view writes them.
    db::ClientDataSet& bases = data.OpenResultSet(
        "SELECT RDB$VIEW_NAME, RDB$RELATION_NAME FROM RDB$VIEW_RELATIONS ORDER BY RDB$VIEW_NAME");
    for (int i = 0; i < bases.recordCount() && !bases.eof(); ++i) {
        const std::string view(db::withoutPadding(bases.fieldBytes(0)));
        const auto found = facts.find(view);
        if (found != facts.end())
            found->second.drawnFrom.emplace_back(db::withoutPadding(bases.fieldBytes(1)));
        bases.next();
    }
    return facts;
}

}  // namespace vendor_code
