/*
 * Finds what the rollback of a previewed UPDATE cannot undo. readTriggerCatalogue copies the
 * needed parts of Firebird's system tables into a TriggerCatalogue; flagTriggers then picks the
 * triggers, view conditions, domain checks and expression indexes that updating the given tables
 * would run, and keeps those for which effectsOf finds something. Behind effectsOf a Walk reads
 * PSQL text with regular expressions, after codeOnly has removed comments and literals, and joins
 * to it the dependencies the server recorded. Names are compared as plain strings, so catalogue
 * names lose their padding and written identifiers take the catalogue's form first. A trigger or
 * routine that cannot be read is reported as an effect, not passed over.
 */
#include "programs/preview/TriggerEffects.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "db/AsciiText.h"
#include "db/TriggerType.h"

namespace preview {

namespace {

// RDB$DEPENDENCIES object types.
constexpr int kViewObject = 1;
constexpr int kTriggerObject = 2;
constexpr int kDomainCheckObject = 4;
constexpr int kProcedureObject = 5;
constexpr int kExpressionIndexObject = 6;
constexpr int kSequenceObject = 14;
constexpr int kFunctionObject = 15;
constexpr int kPackageBodyObject = 19;

using Action = db::TriggerAction;
using db::isTableTrigger;
using db::triggerFiresOn;

// The database events are numbered in a row from kOnConnect to kOnTransactionRollback; eventOf
// counts up from the first, and flagTriggers tests the whole range.
constexpr std::int64_t kOnConnect = db::kOnConnectTrigger;
constexpr std::int64_t kOnTransactionCommit = 8195;
constexpr std::int64_t kOnTransactionRollback = 8196;

// Catalogue names come padded to their column's width.
std::string unpadded(const std::string& name) { return std::string(db::withoutPadding(name)); }

// Puts a trigger's type into words. The database events have fixed numbers; other types are asked
// which actions they fire on, so a trigger before insert and update on ORDERS reads "before insert
// or update on ORDERS". flagTriggers calls it only for database events and for table triggers that
// fire on update, so at least one action is found for the latter.
std::string eventOf(const TriggerCatalogue::Trigger& trigger) {
    switch (trigger.type) {
        case kOnConnect:
            return "on connect";
        case kOnConnect + 1:
            return "on disconnect";
        case kOnConnect + 2:
            return "on transaction start";
        case kOnTransactionCommit:
            return "on transaction commit";
        case kOnTransactionRollback:
            return "on transaction rollback";
        default:
            break;
    }
    std::string actions;
    for (const auto& [action, word] :
         {std::pair{Action::Insert, "insert"}, std::pair{Action::Update, "update"},
          std::pair{Action::Delete, "delete"}}) {
        if (!triggerFiresOn(trigger.type, action)) continue;
        if (!actions.empty()) actions += " or ";
        actions += word;
    }
    std::string event = std::string(db::isAfterTrigger(trigger.type) ? "after " : "before ") +
                        actions + " on " + trigger.table;
    // The server makes the triggers of a check constraint itself, so the constraint's name tells
    // an operator more than the trigger's.
    if (!trigger.checkConstraint.empty())
        event += " (check constraint " + trigger.checkConstraint + ")";
    return event;
}

// An identifier as written in PSQL -> the catalogue's name: a bare one
// upper-cased, a delimited one as it stands.
std::string catalogueName(const std::string& written) {
    // A delimited name loses its outer quotes and keeps its case: "a""b" becomes a"b, while a bare
    // customers becomes CUSTOMERS.
    if (written.size() >= 2 && written.front() == '"') {
        std::string name;
        for (std::size_t i = 1; i + 1 < written.size(); ++i) {
            name += written[i];
            // A quote inside the name is written twice; the first was just copied and this steps
            // over its twin. The loop's bound already keeps the closing quote out.
            if (written[i] == '"') ++i;
        }
        return name;
    }
    std::string name = written;
    for (char& c : name) {
        // ASCII letters are enough, because kIdentifier lets nothing else into a bare name.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// Holds exactly one capturing group, the whole identifier, which namesAfter reads as group 1. A
// pattern built around it must use (?:...) for groups of its own, or at least for those before it,
// or the wrong text is taken for the name.
const std::string kIdentifier = R"(("(?:[^"]|"")+"|[A-Za-z][A-Za-z0-9_$]*))";

// PSQL keywords may be written in either case. The captured text keeps the case it was written in,
// so delimited names are not harmed.
std::regex pattern(const std::string& text) {
    return std::regex(text, std::regex::ECMAScript | std::regex::icase);
}

// Each first capture of `re` in `code`, as a catalogue name.
std::vector<std::string> namesAfter(const std::string& code, const std::regex& re) {
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), re); it != std::sregex_iterator();
         ++it) {
        names.push_back(catalogueName((*it)[1].str()));
    }
    return names;
}

// One kind of write to one table; a statement that may write in several ways yields several of
// these.
struct Written {
    std::string table;
    Action action;
};

// Expects text that has been through codeOnly, or a keyword inside a comment or a literal would
// count as a write. The expressions are static because compiling them is costly and this runs for
// each body that has text.
std::vector<Written> tablesWritten(const std::string& code) {
    static const std::regex insert = pattern(R"(\bINSERT\s+INTO\s+)" + kIdentifier);
    static const std::regex updateOrInsert =
        pattern(R"(\bUPDATE\s+OR\s+INSERT\s+INTO\s+)" + kIdentifier);
    // SET must follow, maybe after an alias: "FOR UPDATE OF" and the like are no writes.
    static const std::regex update = pattern(R"(\bUPDATE\s+)" + kIdentifier +
                                             R"(\s+(?:(?:AS\s+)?[A-Za-z][A-Za-z0-9_$]*\s+)?SET\b)");
    static const std::regex remove = pattern(R"(\bDELETE\s+FROM\s+)" + kIdentifier);
    static const std::regex merge = pattern(R"(\bMERGE\s+INTO\s+)" + kIdentifier);
    std::vector<Written> written;
    // UPDATE OR INSERT INTO T also matches the plain INSERT pattern, which records the insert; the
    // next pattern adds the update, so both actions are followed.
    for (const std::string& t : namesAfter(code, insert)) written.push_back({t, Action::Insert});
    for (const std::string& t : namesAfter(code, updateOrInsert))
        written.push_back({t, Action::Update});
    for (const std::string& t : namesAfter(code, update)) written.push_back({t, Action::Update});
    for (const std::string& t : namesAfter(code, remove)) written.push_back({t, Action::Delete});
    // The WHEN branches of a MERGE are not read, so all three actions are assumed, which may name
    // too much but does not miss one.
    for (const std::string& t : namesAfter(code, merge)) {
        for (Action a : {Action::Insert, Action::Update, Action::Delete}) written.push_back({t, a});
    }
    return written;
}

// What a body's own text does that outlasts a rollback. Reading the
// session's context changes nothing, so RDB$GET_CONTEXT is not among them.
std::vector<std::string> ownEffects(const std::string& code, std::set<std::string>& sequences) {
    static const std::regex nextValue = pattern(R"(\bNEXT\s+VALUE\s+FOR\s+)" + kIdentifier);
    static const std::regex genId = pattern(R"(\bGEN_ID\s*\(\s*)" + kIdentifier);
    std::vector<std::string> effects;
    // A sequence keeps its new value after a rollback. `sequences` belongs to the caller and holds
    // the names already reported, so NEXT VALUE FOR g and GEN_ID(G, 1) in one body give a single
    // "uses sequence G".
    for (const std::regex* re : {&nextValue, &genId}) {
        for (const std::string& name : namesAfter(code, *re)) {
            if (sequences.insert(name).second) effects.push_back("uses sequence " + name);
        }
    }
    // For these the words themselves are the finding. EXECUTE STATEMENT runs text that may be put
    // together at run time, so its writes cannot be read from the source.
    static const std::vector<std::pair<std::regex, std::string>> words = {
        {pattern(R"(\bIN\s+AUTONOMOUS\s+TRANSACTION\b)"), "IN AUTONOMOUS TRANSACTION"},
        {pattern(R"(\bEXECUTE\s+STATEMENT\b)"), "EXECUTE STATEMENT"},
        {pattern(R"(\bRDB\$SET_CONTEXT\b)"), "sets session context (RDB$SET_CONTEXT)"},
    };
    // The search stops at the first match, so a construct used several times in a body is reported
    // once.
    for (const auto& [re, effect] : words) {
        if (std::regex_search(code, re)) effects.push_back(effect);
    }
    return effects;
}

// Follows one trigger through everything it reaches, each object once.
class Walk {
public:
    explicit Walk(const TriggerCatalogue& catalogue) : m_catalogue(catalogue) {}

    // `via` is the path that led here, put before each effect found below; it is empty where the
    // walk begins. The word before the name in m_seen keeps a trigger apart from a table or
    // routine of the same name.
    void trigger(const TriggerCatalogue::Trigger& t, const std::string& via) {
        if (!m_seen.insert("trigger " + t.name).second) return;
        body("trigger " + t.name, kTriggerObject, t.name, t.source, via);
    }

    void view(const TriggerCatalogue::ViewDefinition& v) {
        if (!m_seen.insert("view " + v.view).second) return;
        // Without its text the catalogue's record of what it uses still tells: a view
        // stripped of its source is not a reason of its own to refuse.
        body("view " + v.view, kViewObject, v.view, v.source.value_or(""), "");
    }

    // A domain's CHECK and an index's expression, as a view's conditions:
    // the catalogue's record of what they use tells even without the text.
    void domainCheck(const TriggerCatalogue::DomainCheck& c, const std::string& via) {
        // The key is the domain, not the column, so a domain shared by several columns is read
        // once in a walk, under the first path that reached it.
        if (!m_seen.insert("domain " + c.domain).second) return;
        body("domain " + c.domain, kDomainCheckObject, c.domain, c.source.value_or(""), via);
    }
    // Does not look at `active`; the callers have left inactive indexes out before they come here.
    void expressionIndex(const TriggerCatalogue::ExpressionIndex& i, const std::string& via) {
        if (!m_seen.insert("index " + i.index).second) return;
        body("index " + i.index, kExpressionIndexObject, i.index, i.source.value_or(""), via);
    }

    // The walk's result, in the order of discovery; effectsOf moves it out when the walk is done.
    std::vector<std::string> effects;

    // The triggers that writing `table` fires, and the tables its foreign
    // keys then write.
    void written(const std::string& table, Action action, const std::string& via) {
        // The action is part of the key because an insert and an update of one table fire
        // different triggers. The mark is set before anything is followed, so a foreign key that
        // points back to its own table, or triggers that write each other's tables, end here
        // instead of recursing without end.
        const std::string key = "write " + std::to_string(static_cast<int>(action)) + " " + table;
        if (!m_seen.insert(key).second) return;
        if (action == Action::Insert) {
            // The rollback takes the rows back, not the numbers they were given.
            for (const TriggerCatalogue::IdentityColumn& c : m_catalogue.identityColumns) {
                if (c.table == table)
                    effects.push_back(via + "through identity column " + c.column + " of " + table +
                                      ": uses sequence " + c.sequence);
            }
        }
        // A trigger that fires on several actions is still read once, since trigger() keeps its
        // own mark whatever action led to it.
        for (const TriggerCatalogue::Trigger& t : m_catalogue.triggers) {
            if (t.active && t.table == table && triggerFiresOn(t.type, action))
                trigger(t, via + "through trigger " + t.name + " on " + table + ": ");
        }
        // A delete stores no new row, so there is no value to check and no index expression to
        // work out.
        if (action != Action::Delete) {
            for (const TriggerCatalogue::DomainCheck& c : m_catalogue.domainChecks) {
                if (c.table == table)
                    domainCheck(c, via + "through the check of domain " + c.domain + " on " +
                                       table + "." + c.column + ": ");
            }
            for (const TriggerCatalogue::ExpressionIndex& i : m_catalogue.expressionIndexes) {
                if (i.active && i.table == table)
                    expressionIndex(i, via + "through index " + i.index + " on " + table + ": ");
            }
        }
        // A write through a view is taken as the same action on each table the view draws from.
        // The recursion also covers views built on other views.
        for (const TriggerCatalogue::ViewBase& v : m_catalogue.viewBases) {
            if (v.view == table) written(v.table, action, via);
        }
        for (const TriggerCatalogue::ForeignKey& fk : m_catalogue.foreignKeys) {
            if (fk.parent != table) continue;
            // The branches mix stored strings with a temporary, so the result is a copy that the
            // reference keeps alive to the end of the loop's body. An insert gives an empty rule,
            // which matches neither test below.
            const std::string& rule = action == Action::Update   ? fk.updateRule
                                      : action == Action::Delete ? fk.deleteRule
                                                                 : std::string();
            // CASCADE repeats the parent's action on the child. SET NULL and SET DEFAULT write
            // into child rows that stay, so even a delete of the parent is followed as an update
            // of the child.
            if (rule == "CASCADE") {
                written(fk.child, action, via);
            } else if (rule == "SET NULL" || rule == "SET DEFAULT") {
                written(fk.child, Action::Update, via);
            }
        }
    }

private:
    // Common to all kinds of objects: first what the text does itself, then the recorded
    // dependencies, last the tables it writes. An object's own effects thus come before those it
    // sets off through its writes. The caller must have marked the object in m_seen already,
    // because the walk can come back to it from here.
    void body(const std::string& label, int objectType, const std::string& objectName,
              const std::optional<std::string>& source, const std::string& via) {
        std::set<std::string> sequences;
        std::vector<Written> writes;
        // A missing text is nullopt, not an empty string; views, domain checks and indexes pass an
        // empty string on purpose and so raise no doubt. The dependencies are still read after
        // this.
        if (!source) {
            effects.push_back(via + "cannot tell: " + label + " has no stored source");
        } else {
            const std::string code = codeOnly(*source);
            for (std::string& e : ownEffects(code, sequences)) effects.push_back(via + e);
            writes = tablesWritten(code);
        }
        // The catalogue's own record of what the compiled code uses holds
        // even where the text is missing.
        for (const TriggerCatalogue::Dependency& d : m_catalogue.dependencies) {
            // Objects of different kinds may share a name, so the type has to match as well.
            if (d.dependent != objectName || d.dependentType != objectType) continue;
            if (d.dependedOnType == kSequenceObject) {
                // The insertion fails for a sequence the text has already named, which keeps it
                // from being reported twice.
                if (sequences.insert(d.dependedOn).second)
                    effects.push_back(via + "uses sequence " + d.dependedOn);
            } else if (d.dependedOnType == kProcedureObject ||
                       d.dependedOnType == kFunctionObject) {
                routine(d, via);
            }
        }
        for (const Written& w : writes) written(w.table, w.action, via);
    }

    // Follows a call to a procedure or function. Whatever cannot be read, because it is not in the
    // catalogue or is external, ends as an effect, so the operator learns that the walk stopped
    // there.
    void routine(const TriggerCatalogue::Dependency& d, const std::string& via) {
        const auto kind = d.dependedOnType == kProcedureObject
                              ? TriggerCatalogue::RoutineKind::Procedure
                              : TriggerCatalogue::RoutineKind::Function;
        const char* word =
            kind == TriggerCatalogue::RoutineKind::Procedure ? "procedure" : "function";
        const std::string name =
            d.dependedOnPackage.empty() ? d.dependedOn : d.dependedOnPackage + "." + d.dependedOn;
        // The package is part of the match: a routine P standing alone has an empty package and is
        // not taken for PKG.P.
        const auto found = std::find_if(
            m_catalogue.routines.begin(), m_catalogue.routines.end(), [&](const auto& r) {
                return r.kind == kind && r.name == d.dependedOn && r.package == d.dependedOnPackage;
            });
        if (found == m_catalogue.routines.end()) {
            effects.push_back(via + "cannot tell: " + word + " " + name +
                              " is not in the catalogue");
            return;
        }
        // An external routine has no PSQL to follow. This returns before m_seen is asked, so each
        // path that calls the routine reports it.
        if (found->external) {
            effects.push_back(via + "calls external " + word + " " + name);
            return;
        }
        // A packaged routine is read as its whole package body, which the
        // catalogue's dependencies list under the package's name.
        const bool packaged = !found->package.empty();
        // Routines of one package share a label, so the package body is read once, under the path
        // of the routine met first. The brackets around the second part make a std::string before
        // `word`, a plain char pointer, is added.
        const std::string label = packaged ? "package " + found->package : word + (" " + name);
        if (!m_seen.insert(label).second) return;
        body(label, packaged ? kPackageBodyObject : d.dependedOnType,
             packaged ? found->package : found->name, found->source,
             via + "through " + word + " " + name + ": ");
    }

    // A reference, so the catalogue must outlive the walk; effectsOf keeps the Walk local to the
    // call.
    const TriggerCatalogue& m_catalogue;
    std::set<std::string> m_seen;
};

// Each starting point gets a Walk of its own. Two triggers that reach the same procedure therefore
// both list its effects, where a shared m_seen would give them to the first alone.
std::vector<std::string> effectsOf(const TriggerCatalogue& catalogue,
                                   const TriggerCatalogue::Trigger& t) {
    Walk walk(catalogue);
    walk.trigger(t, "");
    // The move has to be written out, because returning a member of a local object would copy it.
    return std::move(walk.effects);
}

}  // namespace

// One pass from left to right, in which whatever opens first decides how the text up to its end is
// read: a quote inside a comment opens no literal, and two dashes inside a literal open no
// comment. Literals shrink to an empty pair of quotes, so x = 'it''s' becomes x = ''. Text that
// stops inside a comment or literal ends the result there.
std::string codeOnly(const std::string& source) {
    std::string code;
    code.reserve(source.size());
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        if (c == '-' && next == '-') {
            // Moves to the line break, not past it, so the next turn copies it and the words on
            // both sides stay apart.
            i = source.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && next == '*') {
            const std::size_t end = source.find("*/", i + 2);
            code += ' ';
            if (end == std::string::npos) break;
            i = end + 2;
        } else if ((c == 'q' || c == 'Q') && next == '\'' && i + 2 < source.size() &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(source[i - 1])) ||
                                source[i - 1] == '_' || source[i - 1] == '$'))) {
            // q'{...}': the text runs to the closing delimiter and a quote.
            const char open = source[i + 2];
            const char close = open == '('   ? ')'
                               : open == '{' ? '}'
                               : open == '[' ? ']'
                               : open == '<' ? '>'
                                             : open;
            // A single quote inside does not end this form. In q'{it's}' the search is for }' and
            // starts after the opening delimiter, so the quote before the s is passed by.
            const std::size_t end = source.find(std::string{close, '\''}, i + 3);
            code += "''";
            if (end == std::string::npos) break;
            i = end + 2;
        } else if (c == '\'') {
            std::size_t j = i + 1;
            while (j < source.size()) {
                // Two quotes in a row are one quote within the literal, so both are stepped over;
                // a quote standing alone ends it.
                if (source[j] == '\'' && j + 1 < source.size() && source[j + 1] == '\'') {
                    j += 2;
                } else if (source[j] == '\'') {
                    break;
                } else {
                    ++j;
                }
            }
            code += "''";
            i = j + 1;
        } else if (c == '"') {
            // A delimited name stays, and what it holds is no comment or literal.
            std::size_t j = i + 1;
            while (j < source.size()) {
                if (source[j] == '"' && j + 1 < source.size() && source[j + 1] == '"') {
                    j += 2;
                } else if (source[j] == '"') {
                    break;
                } else {
                    ++j;
                }
            }
            // The name is copied with its quotes, because the write patterns must still find it.
            // When the closing quote is missing, j is the size of the text and the minimum keeps
            // the length within it.
            code.append(source, i, std::min(j + 1, source.size()) - i);
            i = j + 1;
        } else {
            code += c;
            ++i;
        }
    }
    return code;
}

// This and the two overloads below start from things the server runs with no trigger behind them.
// The path is empty, as flagTriggers names the starting point itself.
std::vector<std::string> effectsOf(const TriggerCatalogue& catalogue,
                                   const TriggerCatalogue::ViewDefinition& v) {
    Walk walk(catalogue);
    walk.view(v);
    return std::move(walk.effects);
}

std::vector<std::string> effectsOf(const TriggerCatalogue& catalogue,
                                   const TriggerCatalogue::DomainCheck& c) {
    Walk walk(catalogue);
    walk.domainCheck(c, "");
    return std::move(walk.effects);
}

std::vector<std::string> effectsOf(const TriggerCatalogue& catalogue,
                                   const TriggerCatalogue::ExpressionIndex& i) {
    Walk walk(catalogue);
    walk.expressionIndex(i, "");
    return std::move(walk.effects);
}

// Works in two steps: it widens the given tables to all that the updates reach, then tests each
// object in the catalogue against that set. Objects with no lasting effect are left out, so an
// empty result means that nothing was found to outlast the rollback.
std::vector<FlaggedTrigger> flagTriggers(const TriggerCatalogue& catalogue,
                                         const std::vector<std::string>& updatedTables) {
    // The tables the statements update, with those their cascading foreign
    // keys update in turn and those the views among them are drawn from.
    std::set<std::string> updated;
    // A list of tables still to visit. If ORDERS is updated and ITEMS refers to it with ON UPDATE
    // CASCADE, ITEMS is added and its own children are looked at in turn. A table already in
    // `updated` is dropped, which ends cycles of keys.
    std::vector<std::string> pending(updatedTables.begin(), updatedTables.end());
    while (!pending.empty()) {
        // A copy, because pop_back destroys the element and the name is needed until the end of
        // the turn.
        const std::string table = pending.back();
        pending.pop_back();
        if (!updated.insert(table).second) continue;
        for (const TriggerCatalogue::ForeignKey& fk : catalogue.foreignKeys) {
            // Only the update rules count here: the statements are updates, and each of these
            // rules leads to an update of the child.
            if (fk.parent == table && (fk.updateRule == "CASCADE" || fk.updateRule == "SET NULL" ||
                                       fk.updateRule == "SET DEFAULT")) {
                pending.push_back(fk.child);
            }
        }
        for (const TriggerCatalogue::ViewBase& v : catalogue.viewBases) {
            if (v.view == table) pending.push_back(v.table);
        }
    }

    std::vector<FlaggedTrigger> flagged;
    for (const TriggerCatalogue::Trigger& t : catalogue.triggers) {
        if (!t.active) continue;
        // A table trigger needs one of the reached tables and an update to fire; a database
        // trigger fires whatever the tables are. Types outside the range of database events are
        // left out.
        const bool fires =
            isTableTrigger(t.type)
                ? updated.count(t.table) > 0 && triggerFiresOn(t.type, Action::Update)
                // The preview never commits: the commit trigger does not run.
                : t.type >= kOnConnect && t.type <= kOnTransactionRollback &&
                      t.type != kOnTransactionCommit;
        if (!fires) continue;
        std::vector<std::string> effects = effectsOf(catalogue, t);
        if (effects.empty()) continue;
        // The last value says that the trigger runs even if no statement is sent, which is so for
        // the database triggers; closingWords relies on it after a refusal.
        flagged.push_back({t.name, eventOf(t), std::move(effects), !isTableTrigger(t.type)});
    }
    // A view updated: its own conditions run at every row, whatever they call.
    for (const TriggerCatalogue::ViewDefinition& v : catalogue.viewDefinitions) {
        if (updated.count(v.view) == 0) continue;
        std::vector<std::string> effects = effectsOf(catalogue, v);
        if (effects.empty()) continue;
        flagged.push_back({v.view, "update through view " + v.view + ", its own conditions",
                           std::move(effects), false});
    }
    // No trigger calls these, yet the server runs them at every row an UPDATE writes.
    for (const TriggerCatalogue::DomainCheck& c : catalogue.domainChecks) {
        // The catalogue has an entry for each column that uses a domain, so a domain on two
        // columns of an updated table is flagged twice, each time with its column.
        if (updated.count(c.table) == 0) continue;
        std::vector<std::string> effects = effectsOf(catalogue, c);
        if (effects.empty()) continue;
        flagged.push_back({c.domain,
                           "update of " + c.table + ", the check of domain " + c.domain +
                               " on column " + c.column,
                           std::move(effects), false});
    }
    for (const TriggerCatalogue::ExpressionIndex& i : catalogue.expressionIndexes) {
        // The server does not maintain an inactive index, so its expression is not worked out.
        if (!i.active || updated.count(i.table) == 0) continue;
        std::vector<std::string> effects = effectsOf(catalogue, i);
        if (effects.empty()) continue;
        flagged.push_back({i.index, "update of " + i.table + ", its index " + i.index,
                           std::move(effects), false});
    }
    return flagged;
}

// Reads one system table after another into plain vectors, which lets the walk go on without the
// database. Because the reader is shared, each result must be copied to its end before the next
// query is opened; the earlier references then show the newer rows.
TriggerCatalogue readTriggerCatalogue(db::DataAccess& data) {
    TriggerCatalogue catalogue;
    // Turns a flag column and a text column into an optional text. A source that is NULL becomes
    // nullopt, which body() reports as "cannot tell" for a trigger, while an empty source is read
    // and found to do nothing.
    auto source = [](db::ClientDataSet& rows, int present, int text) {
        return rows.fieldAsText(present) == "1" ? std::optional(rows.fieldAsText(text))
                                                : std::nullopt;
    };
    // Each read below fills the one shared reader; a NULL reads as empty
    // there, so where NULL means something it is asked for apart.
    // Besides the schema's own triggers (system flag 0), those the server makes
    // for a check constraint (3): its condition runs at every row changed and
    // may call a routine as any trigger may. Those of foreign keys (4) are
    // followed as the keys themselves.
    db::ClientDataSet& triggers = data.OpenResultSet(
        "SELECT t.RDB$TRIGGER_NAME, COALESCE(t.RDB$RELATION_NAME, ''), t.RDB$TRIGGER_TYPE, "
        "COALESCE(t.RDB$TRIGGER_INACTIVE, 0), IIF(t.RDB$TRIGGER_SOURCE IS NULL, 0, 1), "
        "t.RDB$TRIGGER_SOURCE, COALESCE(c.RDB$CONSTRAINT_NAME, '') FROM RDB$TRIGGERS t "
        "LEFT JOIN RDB$CHECK_CONSTRAINTS c ON t.RDB$SYSTEM_FLAG = 3 AND "
        "c.RDB$TRIGGER_NAME = t.RDB$TRIGGER_NAME WHERE COALESCE(t.RDB$SYSTEM_FLAG, 0) IN (0, 3) "
        "ORDER BY t.RDB$RELATION_NAME, t.RDB$TRIGGER_SEQUENCE, t.RDB$TRIGGER_NAME");
    // Both conditions are needed in each of these loops: recordCount() keeps an empty result from
    // being read as a row, and eof() ends a filled one.
    for (; !triggers.eof() && triggers.recordCount() > 0; triggers.next()) {
        // The type is read with stoll because it is compared with 64-bit numbers. An inactive flag
        // of NULL was turned into 0 by the query and so counts as active.
        catalogue.triggers.push_back(
            {unpadded(triggers.fieldAsText(0)), unpadded(triggers.fieldAsText(1)),
             std::stoll(triggers.fieldAsText(2)), triggers.fieldAsText(3) == "0",
             source(triggers, 4, 5), unpadded(triggers.fieldAsText(6))});
    }
    // A routine in a package falls back to the package body's text, which is why routine() reads
    // it under the package's name. An engine name marks a procedure as external.
    db::ClientDataSet& procedures = data.OpenResultSet(
        "SELECT COALESCE(p.RDB$PACKAGE_NAME, ''), p.RDB$PROCEDURE_NAME, "
        "IIF(p.RDB$ENGINE_NAME IS NULL, 0, 1), "
        "IIF(COALESCE(p.RDB$PROCEDURE_SOURCE, k.RDB$PACKAGE_BODY_SOURCE) IS NULL, 0, 1), "
        "COALESCE(p.RDB$PROCEDURE_SOURCE, k.RDB$PACKAGE_BODY_SOURCE) FROM RDB$PROCEDURES p "
        "LEFT JOIN RDB$PACKAGES k ON k.RDB$PACKAGE_NAME = p.RDB$PACKAGE_NAME");
    for (; !procedures.eof() && procedures.recordCount() > 0; procedures.next()) {
        catalogue.routines.push_back({TriggerCatalogue::RoutineKind::Procedure,
                                      unpadded(procedures.fieldAsText(0)),
                                      unpadded(procedures.fieldAsText(1)), source(procedures, 3, 4),
                                      procedures.fieldAsText(2) == "1"});
    }
    // Functions have a second external form, declared by a module name without an engine, so
    // either of the two marks them.
    db::ClientDataSet& functions = data.OpenResultSet(
        "SELECT COALESCE(f.RDB$PACKAGE_NAME, ''), f.RDB$FUNCTION_NAME, "
        "IIF(f.RDB$ENGINE_NAME IS NULL AND f.RDB$MODULE_NAME IS NULL, 0, 1), "
        "IIF(COALESCE(f.RDB$FUNCTION_SOURCE, k.RDB$PACKAGE_BODY_SOURCE) IS NULL, 0, 1), "
        "COALESCE(f.RDB$FUNCTION_SOURCE, k.RDB$PACKAGE_BODY_SOURCE) FROM RDB$FUNCTIONS f "
        "LEFT JOIN RDB$PACKAGES k ON k.RDB$PACKAGE_NAME = f.RDB$PACKAGE_NAME");
    for (; !functions.eof() && functions.recordCount() > 0; functions.next()) {
        catalogue.routines.push_back({TriggerCatalogue::RoutineKind::Function,
                                      unpadded(functions.fieldAsText(0)),
                                      unpadded(functions.fieldAsText(1)), source(functions, 3, 4),
                                      functions.fieldAsText(2) == "1"});
    }
    // The numbers in the query are the object types named at the top: views, triggers, checks,
    // indexes, routines and package bodies as users, and procedures, sequences and functions as
    // what is used. A kind that body() is to follow must be added here too, or its rows never
    // arrive.
    db::ClientDataSet& dependencies = data.OpenResultSet(
        "SELECT RDB$DEPENDENT_NAME, RDB$DEPENDENT_TYPE, RDB$DEPENDED_ON_NAME, "
        "RDB$DEPENDED_ON_TYPE, COALESCE(RDB$PACKAGE_NAME, '') FROM RDB$DEPENDENCIES "
        "WHERE RDB$DEPENDENT_TYPE IN (1, 2, 4, 5, 6, 15, 19) AND RDB$DEPENDED_ON_TYPE IN (5, 14, "
        "15)");
    for (; !dependencies.eof() && dependencies.recordCount() > 0; dependencies.next()) {
        catalogue.dependencies.push_back(
            {unpadded(dependencies.fieldAsText(0)), std::stoi(dependencies.fieldAsText(1)),
             unpadded(dependencies.fieldAsText(2)), std::stoi(dependencies.fieldAsText(3)),
             unpadded(dependencies.fieldAsText(4))});
    }
    // RDB$CONST_NAME_UQ names the unique or primary key referred to, so p is the parent and c the
    // child. The columns are selected in the order in which ForeignKey is filled.
    db::ClientDataSet& keys = data.OpenResultSet(
        "SELECT p.RDB$RELATION_NAME, c.RDB$RELATION_NAME, r.RDB$UPDATE_RULE, r.RDB$DELETE_RULE "
        "FROM RDB$REF_CONSTRAINTS r JOIN RDB$RELATION_CONSTRAINTS c "
        "ON c.RDB$CONSTRAINT_NAME = r.RDB$CONSTRAINT_NAME JOIN RDB$RELATION_CONSTRAINTS p "
        "ON p.RDB$CONSTRAINT_NAME = r.RDB$CONST_NAME_UQ");
    for (; !keys.eof() && keys.recordCount() > 0; keys.next()) {
        catalogue.foreignKeys.push_back(
            {unpadded(keys.fieldAsText(0)), unpadded(keys.fieldAsText(1)),
             unpadded(keys.fieldAsText(2)), unpadded(keys.fieldAsText(3))});
    }
    // A view drawn from two tables has two rows here, and so two entries in viewBases.
    db::ClientDataSet& views =
        data.OpenResultSet("SELECT RDB$VIEW_NAME, RDB$RELATION_NAME FROM RDB$VIEW_RELATIONS");
    for (; !views.eof() && views.recordCount() > 0; views.next()) {
        catalogue.viewBases.push_back(
            {unpadded(views.fieldAsText(0)), unpadded(views.fieldAsText(1))});
    }
    // RDB$RELATIONS lists tables and views together; a compiled view definition is what marks the
    // views.
    db::ClientDataSet& definitions = data.OpenResultSet(
        "SELECT RDB$RELATION_NAME, IIF(RDB$VIEW_SOURCE IS NULL, 0, 1), RDB$VIEW_SOURCE "
        "FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
    for (; !definitions.eof() && definitions.recordCount() > 0; definitions.next()) {
        catalogue.viewDefinitions.push_back(
            {unpadded(definitions.fieldAsText(0)), source(definitions, 1, 2)});
    }
    // A computed column is worked out only where it is read, which an UPDATE
    // of other columns does not do: only the checks and the indexes are read.
    db::ClientDataSet& checks = data.OpenResultSet(
        "SELECT rf.RDB$RELATION_NAME, rf.RDB$FIELD_NAME, f.RDB$FIELD_NAME, "
        "IIF(f.RDB$VALIDATION_SOURCE IS NULL, 0, 1), f.RDB$VALIDATION_SOURCE "
        "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "WHERE f.RDB$VALIDATION_BLR IS NOT NULL AND COALESCE(rf.RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION");
    // The join gives a row for each column of a domain with a check, so the domain's text is
    // repeated with every column that uses it.
    for (; !checks.eof() && checks.recordCount() > 0; checks.next()) {
        catalogue.domainChecks.push_back({unpadded(checks.fieldAsText(0)),
                                          unpadded(checks.fieldAsText(1)),
                                          unpadded(checks.fieldAsText(2)), source(checks, 3, 4)});
    }
    // Only indexes on an expression are wanted, since one on plain columns runs no code. An
    // inactive flag of NULL counts as active, as with the triggers.
    db::ClientDataSet& indexes = data.OpenResultSet(
        "SELECT RDB$RELATION_NAME, RDB$INDEX_NAME, COALESCE(RDB$INDEX_INACTIVE, 0), "
        "IIF(RDB$EXPRESSION_SOURCE IS NULL, 0, 1), RDB$EXPRESSION_SOURCE FROM RDB$INDICES "
        "WHERE RDB$EXPRESSION_BLR IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY RDB$RELATION_NAME, RDB$INDEX_NAME");
    for (; !indexes.eof() && indexes.recordCount() > 0; indexes.next()) {
        catalogue.expressionIndexes.push_back(
            {unpadded(indexes.fieldAsText(0)), unpadded(indexes.fieldAsText(1)),
             indexes.fieldAsText(2) == "0", source(indexes, 3, 4)});
    }
    // A column with a generator of its own is an identity column. It matters to written() for
    // inserts, which a trigger may do even though the preview itself sends updates.
    db::ClientDataSet& identities = data.OpenResultSet(
        "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$GENERATOR_NAME FROM RDB$RELATION_FIELDS "
        "WHERE RDB$GENERATOR_NAME IS NOT NULL ORDER BY RDB$RELATION_NAME, RDB$FIELD_POSITION");
    for (; !identities.eof() && identities.recordCount() > 0; identities.next()) {
        catalogue.identityColumns.push_back({unpadded(identities.fieldAsText(0)),
                                             unpadded(identities.fieldAsText(1)),
                                             unpadded(identities.fieldAsText(2))});
    }
    return catalogue;
}

}  // namespace preview
