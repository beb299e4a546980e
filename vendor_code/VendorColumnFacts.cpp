#include "vendor_code/VendorColumnFacts.h"

#include <set>
#include <string>

#include "db/AsciiText.h"
#include "db/VendorColumns.h"

namespace vendor_code {

namespace {

// The user triggers of every relation, and what each trigger and procedure
// refers to (relations, views and procedures alike), in one SELECT: kind T
// (relation, trigger) or D (dependent, what it depends on, its type: 0 or 1
// a relation, 5 a procedure; the dependent's type: 2 trigger, 5 procedure).
constexpr const char* kReachStatement =
    "SELECT 'T', RDB$RELATION_NAME, RDB$TRIGGER_NAME, 0, 0 FROM RDB$TRIGGERS "
    "WHERE COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
    "AND RDB$RELATION_NAME IS NOT NULL "
    "UNION ALL SELECT DISTINCT 'D', RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, "
    "RDB$DEPENDED_ON_TYPE, RDB$DEPENDENT_TYPE FROM RDB$DEPENDENCIES "
    "WHERE RDB$DEPENDENT_TYPE IN (2, 5) AND RDB$DEPENDED_ON_TYPE IN (0, 1, 5)";

}  // namespace

CatalogueFacts vendorColumnFacts(db::DataAccess& data) {
    CatalogueFacts facts;
    for (const db::VendorRelation& relation : db::readVendorColumns(data)) {
        TableFacts& table = facts[std::string(db::withoutPadding(relation.name))];
        table.view = relation.view;
        table.updateTrigger = relation.firesUpdateTriggers();
        for (const db::VendorColumn& column : relation.columns) table.columns[column.name] = column;
    }
    // What a trigger may reach, as nodes "R"+relation, "T"+trigger, "P"+procedure.
    std::map<std::string, std::set<std::string>> reaches;
    // The tables each view is drawn from: writing the view writes them.
    db::ClientDataSet& bases = data.OpenResultSet(
        "SELECT RDB$VIEW_NAME, RDB$RELATION_NAME FROM RDB$VIEW_RELATIONS ORDER BY RDB$VIEW_NAME");
    for (int i = 0; i < bases.recordCount() && !bases.eof(); ++i) {
        const std::string view(db::withoutPadding(bases.fieldBytes(0)));
        const std::string base(db::withoutPadding(bases.fieldBytes(1)));
        const auto found = facts.find(view);
        if (found != facts.end()) found->second.drawnFrom.emplace_back(base);
        reaches["R" + view].insert("R" + base);
        bases.next();
    }
    bool anyTrigger = false;
    for (const auto& [table, fact] : facts) anyTrigger = anyTrigger || fact.updateTrigger;
    if (!anyTrigger) return facts;

    db::ClientDataSet& refs = data.OpenResultSet(kReachStatement);
    for (int i = 0; i < refs.recordCount() && !refs.eof(); ++i) {
        const std::string kind = refs.fieldBytes(0);
        const std::string from(db::withoutPadding(refs.fieldBytes(1)));
        const std::string to(db::withoutPadding(refs.fieldBytes(2)));
        if (kind == "T") {
            reaches["R" + from].insert("T" + to);
        } else {
            const std::string fromNode = (std::stoi(refs.fieldBytes(4)) == 2 ? "T" : "P") + from;
            reaches[fromNode].insert((std::stoi(refs.fieldBytes(3)) == 5 ? "P" : "R") + to);
        }
        refs.next();
    }
    // Everything a relation's triggers reach, in turn, with the relations that
    // come on the way.
    for (auto& [table, fact] : facts) {
        if (!fact.updateTrigger) continue;
        std::set<std::string> seen;
        std::vector<std::string> due;
        for (const std::string& trigger : reaches["R" + table]) due.push_back(trigger);
        while (!due.empty()) {
            const std::string node = due.back();
            due.pop_back();
            if (!seen.insert(node).second) continue;
            if (node.front() == 'R' && node.substr(1) != table) {
                fact.triggersReach.push_back(node.substr(1));
            }
            const auto next = reaches.find(node);
            if (next == reaches.end()) continue;
            due.insert(due.end(), next->second.begin(), next->second.end());
        }
    }
    return facts;
}

}  // namespace vendor_code
