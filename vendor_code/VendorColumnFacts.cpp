#include "vendor_code/VendorColumnFacts.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/AsciiText.h"
#include "db/VendorColumns.h"

namespace vendor_code {

namespace {

// The user triggers of every relation, and what each trigger and routine
// refers to (relations, views, procedures, functions and packages alike), in
// one SELECT: kind T (relation, trigger) or D (dependent, what it depends on,
// its type: 0 or 1 a relation, 5 a procedure, 15 a function; the dependent's
// type: 2 trigger, 5 procedure, 15 function, 19 a package's body; the package
// of what it depends on, when that is a packaged routine). A function or a
// packaged routine writes tables as a procedure does.
constexpr const char* kReachStatement =
    "SELECT 'T', RDB$RELATION_NAME, RDB$TRIGGER_NAME, 0, 0, '' FROM RDB$TRIGGERS "
    "WHERE COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
    "AND RDB$RELATION_NAME IS NOT NULL "
    "UNION ALL SELECT DISTINCT 'D', RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, "
    "RDB$DEPENDED_ON_TYPE, RDB$DEPENDENT_TYPE, COALESCE(RDB$PACKAGE_NAME, '') "
    "FROM RDB$DEPENDENCIES "
    "WHERE RDB$DEPENDENT_TYPE IN (2, 5, 15, 19) AND RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 15, 18)";

// A dependency's end as a node of the reach: "R" relation, "T" trigger, "P"
// procedure, "F" function, "K" package. A packaged routine is its package:
// the catalogue records what the routines do under the package's body.
std::string node(int type, const std::string& name, const std::string& package = {}) {
    // Only a routine belongs to a package: a relation is itself whatever is said beside it.
    if (!package.empty() && (type == 5 || type == 15)) return "K" + package;
    switch (type) {
        case 2:
            return "T" + name;
        case 5:
            return "P" + name;
        case 15:
            return "F" + name;
        case 18:
        case 19:
            return "K" + name;
        default:
            return "R" + name;
    }
}

}  // namespace

CatalogueFacts vendorColumnFacts(db::DataAccess& data) {
    CatalogueFacts facts;
    for (const db::VendorRelation& relation : db::readVendorColumns(data)) {
        TableFacts& table = facts[std::string(db::withoutPadding(relation.name))];
        table.view = relation.view;
        table.updateTrigger = relation.firesUpdateTriggers();
        for (const db::VendorColumn& column : relation.columns) table.columns[column.name] = column;
        table.uniqueKeys = relation.uniqueKeys;
    }
    // What a trigger may reach, as nodes (node()).
    std::map<std::string, std::set<std::string>> reaches;
    // The tables each view is drawn from: writing the view writes them.
    std::map<std::string, std::vector<std::string>> directBases;
    db::ClientDataSet& bases = data.OpenResultSet(
        "SELECT RDB$VIEW_NAME, RDB$RELATION_NAME FROM RDB$VIEW_RELATIONS ORDER BY RDB$VIEW_NAME");
    for (int i = 0; i < bases.recordCount() && !bases.eof(); ++i) {
        const std::string view(db::withoutPadding(bases.fieldBytes(0)));
        const std::string base(db::withoutPadding(bases.fieldBytes(1)));
        directBases[view].push_back(base);
        reaches["R" + view].insert("R" + base);
        bases.next();
    }
    // A view drawn from another view writes what that one is drawn from, and
    // the view between them need not have a vendor column of its own (it
    // names them otherwise): the catalogue lists only the view it names.
    for (auto& [name, fact] : facts) {
        if (!fact.view) continue;
        std::set<std::string> seen = {name};
        std::vector<std::string> due = {name};
        for (std::size_t next = 0; next < due.size(); ++next) {
            const auto found = directBases.find(due[next]);
            if (found == directBases.end()) continue;
            for (const std::string& base : found->second) {
                if (!seen.insert(base).second) continue;
                fact.drawnFrom.push_back(base);
                due.push_back(base);
            }
        }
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
            reaches[node(std::stoi(refs.fieldBytes(4)), from)].insert(
                node(std::stoi(refs.fieldBytes(3)), to,
                     std::string(db::withoutPadding(refs.fieldBytes(5)))));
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
