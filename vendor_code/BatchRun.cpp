#include "vendor_code/BatchRun.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "db/ProcedureScope.h"
#include "db/Termination.h"
#include "vendor_code/TableName.h"

namespace vendor_code {

namespace {

// The passes against the catalogue with nothing sent. The catalogue's lists
// are read once and served again from memory: every step reads the same
// three, and over a slow link reading them per step would cost more than the
// whole batched run.
class CapturingAccess final : public db::ForwardingAccess {
public:
    CapturingAccess(db::DataAccess& data, std::vector<CapturedUpdate>& captured)
        : ForwardingAccess(data), m_captured(captured) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        std::string key = statement;
        for (const std::string& param : params) key += '\0' + param;
        auto cached = m_lists.find(key);
        if (cached == m_lists.end()) {
            cached = m_lists.emplace(key, m_data.OpenResultSet(statement, params)).first;
        }
        // A fresh copy, on its first row, as a new open leaves the reader.
        m_current = std::make_unique<db::ClientDataSet>(cached->second);
        return *m_current;
    }
    db::ClientDataSet& resultSet() override { return m_current ? *m_current : m_data.resultSet(); }
    void ExecuteCommand(const std::string& statement, const db::Params&) override {
        // The passes send every UPDATE through executeUpdate; anything else
        // would be sent behind the capture's back.
        throw std::logic_error("a statement the capture cannot read: " + statement);
    }
    void executeUpdate(const db::Update& update) override {
        const bool guarded = m_request->Mode == TVendorCodeMode::Merge &&
                             update.pass == passKey(Pass::Rename) &&
                             TableName(update.table).trimmed() != "PROVIDER";
        m_captured.push_back({m_step, update, guarded});
    }
    void beginProcedure() override {}
    void endProcedure() noexcept override {}
    void endSharedTransaction() noexcept override {}

    void step(std::size_t index, const TVendorCodeRequest& request) {
        m_step = index;
        m_request = &request;
    }

private:
    std::vector<CapturedUpdate>& m_captured;
    std::map<std::string, db::ClientDataSet> m_lists;
    std::unique_ptr<db::ClientDataSet> m_current;
    std::size_t m_step = 0;
    const TVendorCodeRequest* m_request = nullptr;
};

// The capture moves no gauge anyone sees.
class QuietGauge final : public Gauge {
public:
    int MinValue() const override { return 0; }
    int MaxValue() const override { return m_max; }
    void SetMaxValue(int value) override { m_max = value; }
    int Value() const override { return m_value; }
    void SetValue(int value) override { m_value = value; }

private:
    int m_max = 100;
    int m_value = 0;
};

const std::string kVendorColumn = "PROVIDER_ID";

}  // namespace

std::vector<CapturedUpdate> captureUpdates(db::DataAccess& data, const Plan& plan) {
    std::vector<CapturedUpdate> captured;
    CapturingAccess capture(data, captured);
    QuietGauge gauge;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const TVendorCodeRequest request = plan.request(i);
        capture.step(i, request);
        std::vector<SkippedTable> skipped;
        runPasses(capture, gauge, request, skipped);
    }
    return captured;
}

namespace {

// One column's values through the table's statements: where each value the
// statements look for or set ends, and what the columns keyed on it are set
// to on the way.
struct Trajectories {
    std::vector<std::string> values;             // typed forms, first met first
    std::map<std::string, std::string> finalOf;  // by codeKey
    std::map<std::string, std::map<std::string, std::string>>
        dependentOf;  // column -> key -> value
};

Trajectories follow(const std::vector<const CapturedUpdate*>& statements,
                    const std::string& column) {
    Trajectories result;
    std::set<std::string> seen;
    auto meet = [&](const std::string& value) {
        if (seen.insert(codeKey(value)).second) result.values.push_back(value);
    };
    for (const CapturedUpdate* s : statements) {
        if (s->update.condition != column) continue;
        meet(s->update.whereValue);
        if (s->update.column == column) meet(s->update.setValue);
    }
    // Every value at once, in one pass over the statements: the values that
    // hold one code at a moment share a bucket, and a statement moves its
    // code's whole bucket. Following each value on its own through every
    // statement would cost the number of codes times the number of
    // statements, for each table.
    std::vector<std::string> at(result.values);
    std::unordered_map<std::string, std::vector<std::size_t>> holding;  // code key -> values
    for (std::size_t i = 0; i < result.values.size(); ++i)
        holding[codeKey(result.values[i])].push_back(i);
    for (const CapturedUpdate* s : statements) {
        const db::Update& u = s->update;
        if (u.condition != column) continue;
        const auto found = holding.find(codeKey(u.whereValue));
        if (found == holding.end()) continue;
        if (u.column != column) {
            for (std::size_t i : found->second)
                result.dependentOf[u.column][codeKey(result.values[i])] = u.setValue;
            continue;
        }
        const std::string to = codeKey(u.setValue);
        for (std::size_t i : found->second) at[i] = u.setValue;
        if (to == found->first) continue;
        std::vector<std::size_t> moved = std::move(found->second);
        holding.erase(found);
        std::vector<std::size_t>& there = holding[to];
        there.insert(there.end(), moved.begin(), moved.end());
    }
    for (std::size_t i = 0; i < result.values.size(); ++i)
        result.finalOf[codeKey(result.values[i])] = at[i];
    return result;
}

}  // namespace

std::vector<TableWork> foldByTable(
    const std::vector<CapturedUpdate>& captured, const CatalogueFacts& facts,
    const std::function<std::size_t(const std::string&, const std::string&)>& valuesPerStatement) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::size_t>> byTable;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        const std::string& table = captured[i].update.table;
        if (!byTable.count(table)) order.push_back(table);
        byTable[table].push_back(i);
    }
    // The views among the tables, and every table one of them is drawn from.
    std::map<std::string, std::string> withView;  // table -> the view
    for (const std::string& table : order) {
        const auto fact = facts.find(table);
        if (fact == facts.end() || !fact->second.view) continue;
        withView.emplace(table, table);
        for (const std::string& base : fact->second.drawnFrom) withView.emplace(base, table);
    }

    // The tables a trigger of another one reaches, each with the first such table.
    std::map<std::string, std::string> reachedFrom;
    for (const std::string& table : order) {
        const auto fact = facts.find(table);
        if (fact == facts.end() || !fact->second.updateTrigger) continue;
        for (const std::string& reached : fact->second.triggersReach) {
            if (reached != table) reachedFrom.emplace(reached, table);
        }
    }

    std::vector<TableWork> work;
    for (const std::string& table : order) {
        TableWork w;
        w.table = table;
        const std::vector<std::size_t>& indexes = byTable[table];
        w.identifier = captured[indexes.front()].update.identifier;
        w.oneByOne = indexes;
        auto oneByOne = [&](std::string why) { w.goOneByOne(std::move(why)); };
        const auto fact = facts.find(table);
        if (const auto view = withView.find(table); view != withView.end()) {
            oneByOne(
                view->second == table
                    ? "a view: it changes with the tables it is drawn from, in the plan's order"
                    : "view " + TableName(view->second).display() +
                          " is drawn from it: both change in the plan's order");
            work.push_back(std::move(w));
            continue;
        }
        if (fact != facts.end() && fact->second.updateTrigger) {
            oneByOne("an UPDATE trigger");
            work.push_back(std::move(w));
            continue;
        }
        if (const auto reached = reachedFrom.find(table); reached != reachedFrom.end()) {
            oneByOne("a trigger of " + TableName(reached->second).display() +
                     " reads or writes it: both change in the plan's order");
            work.push_back(std::move(w));
            continue;
        }

        std::vector<const CapturedUpdate*> statements;
        std::map<std::string, std::set<std::string>> keysOf;  // column set -> columns it tests
        std::set<std::string> guardedColumns;
        for (std::size_t index : indexes) {
            const CapturedUpdate& s = captured[index];
            statements.push_back(&s);
            keysOf[s.update.column].insert(s.update.condition);
            if (s.guarded) guardedColumns.insert(s.update.column);
        }
        std::vector<std::string> selfKeyed;
        std::vector<std::pair<std::string, std::string>> dependent;  // column, key
        bool foldable = true;
        for (const auto& [column, keys] : keysOf) {
            if (keys.size() != 1) {
                foldable = false;
                break;
            }
            const std::string& key = *keys.begin();
            if (key == column) {
                selfKeyed.push_back(column);
            } else {
                dependent.emplace_back(column, key);
            }
        }
        for (const auto& [column, key] : dependent) {
            const auto keyed = keysOf.find(key);
            if (keyed != keysOf.end() && *keyed->second.begin() != key) foldable = false;
        }
        if (!foldable) {
            oneByOne("its statements tie one column's move to another column");
            work.push_back(std::move(w));
            continue;
        }
        // PROVIDER_ID first: under a merge it is the column that fails.
        std::stable_sort(selfKeyed.begin(), selfKeyed.end(),
                         [](const std::string& a, const std::string& b) {
                             return (a == kVendorColumn) > (b == kVendorColumn);
                         });

        std::map<std::string, Trajectories> paths;
        for (const std::string& column : selfKeyed) paths[column] = follow(statements, column);
        for (const auto& [column, key] : dependent) {
            if (!paths.count(key)) paths[key] = follow(statements, key);
        }

        for (const std::string& column : selfKeyed) {
            const Trajectories& path = paths[column];
            ColumnMove move;
            move.column = column;
            move.mayFail = guardedColumns.count(column) != 0;
            for (const std::string& value : path.values) {
                const std::string& final = path.finalOf.at(codeKey(value));
                if (codeKey(final) != codeKey(value)) move.moves.emplace_back(value, final);
            }
            if (!move.moves.empty()) w.moves.push_back(std::move(move));
        }
        std::size_t mayFail = 0;
        for (const ColumnMove& move : w.moves) mayFail += move.mayFail ? 1 : 0;
        if (mayFail > 1) {
            oneByOne("a merge moves more than one of its columns");
            work.push_back(std::move(w));
            continue;
        }
        if (mayFail == 1) {
            // It goes first (the only column whose failure can be undone).
            std::stable_partition(w.moves.begin(), w.moves.end(),
                                  [](const ColumnMove& m) { return m.mayFail; });
            const ColumnMove& first = w.moves.front();
            // The window sets the table's other columns step by step, between the merge's
            // statements; the batched run sets them before or after all of them. Under a key
            // that holds both, a merge would collide where the window's does not, or the other
            // way round.
            std::set<std::string> alsoSet;
            for (const ColumnMove& move : w.moves) alsoSet.insert(move.column);
            for (const auto& [column, key] : dependent) alsoSet.insert(column);
            alsoSet.erase(first.column);
            bool keyed = false;
            if (fact != facts.end()) {
                for (const db::UniqueKey& key : fact->second.uniqueKeys) {
                    if (!key.active) continue;
                    auto holds = [&](const std::string& column) {
                        return key.expression || std::find(key.segments.begin(), key.segments.end(),
                                                           column) != key.segments.end();
                    };
                    if (!holds(first.column)) continue;
                    for (const std::string& column : alsoSet) keyed = keyed || holds(column);
                }
            }
            if (keyed) {
                oneByOne("a unique key holds " + first.column +
                         " with another column the plan sets: a merge collides there by what "
                         "that holds at its turn");
                work.push_back(std::move(w));
                continue;
            }
            if (first.moves.size() > valuesPerStatement(table, first.column)) {
                oneByOne("too many codes to move " + first.column +
                         " in one statement where a merge may fail");
                work.push_back(std::move(w));
                continue;
            }
        }

        bool tied = false;
        for (const auto& [column, key] : dependent) {
            const Trajectories& path = paths[key];
            const auto setOf = path.dependentOf.find(column);
            // By the key's final value: every value ending there must agree.
            std::map<std::string, std::optional<std::string>> byFinal;
            std::vector<std::string> finals;
            for (const std::string& value : path.values) {
                const std::string& final = path.finalOf.at(codeKey(value));
                std::optional<std::string> set;
                if (setOf != path.dependentOf.end()) {
                    const auto found = setOf->second.find(codeKey(value));
                    if (found != setOf->second.end()) set = found->second;
                }
                const auto [at, fresh] = byFinal.emplace(codeKey(final), set);
                if (fresh) {
                    finals.push_back(final);
                } else if (at->second != set) {
                    tied = true;
                }
            }
            DependentSet dep;
            dep.column = column;
            dep.key = key;
            for (const std::string& final : finals) {
                const std::optional<std::string>& set = byFinal[codeKey(final)];
                if (set) dep.byFinalKey.emplace_back(final, *set);
            }
            if (!dep.byFinalKey.empty()) w.dependents.push_back(std::move(dep));
        }
        if (tied) {
            oneByOne("rows that end with one vendor code get different account vendors");
            work.push_back(std::move(w));
            continue;
        }
        // A table where a merge may fail goes back through the temporary
        // codes, which a value moved straight does not have: all its values
        // take the two phases.
        if (mayFail == 0) {
            for (ColumnMove& move : w.moves) {
                std::set<std::string> leaving;
                for (const auto& [from, to] : move.moves) leaving.insert(codeKey(from));
                for (const auto& [from, to] : move.moves) {
                    if (!leaving.count(codeKey(to))) move.straight.insert(codeKey(from));
                }
            }
        }
        work.push_back(std::move(w));
    }
    return work;
}

std::vector<std::string> valuesNeedingTemporaryCodes(const std::vector<TableWork>& work) {
    std::vector<std::string> values;
    std::set<std::string> seen;
    for (const TableWork& w : work) {
        if (!w.batched) continue;
        for (const ColumnMove& move : w.moves) {
            for (const auto& [from, to] : move.moves) {
                if (move.straight.count(codeKey(from))) continue;
                if (seen.insert(codeKey(from)).second) values.push_back(from);
            }
        }
    }
    return values;
}

namespace {

// One statement of a table's phase, and the column it sets: the rows it
// changes are counted under that column.
struct Chunk : BatchChunk {
    std::string column;
    // It moves values straight to their final values: once sent, the table
    // cannot go back through the temporary codes alone.
    bool straight = false;
};

std::vector<Chunk> chunksOf(const BatchTarget& target,
                            const std::vector<std::pair<std::string, std::string>>& pairs,
                            const BatchLimits& limits) {
    std::vector<KeyedCode> codes;
    for (const auto& [key, value] : pairs) codes.push_back({key, value});
    std::vector<Chunk> chunks;
    for (BatchChunk& c : batchStatements(target, codes, limits))
        chunks.push_back({std::move(c), target.set.name});
    return chunks;
}

// A failure after which the table can go back and run one by one: the
// server refused the statement, and nothing says it may have been done.
bool refusedOutright(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const db::DbError& e) {
        return !e.connectionLost() && !e.outcomeUnknown();
    } catch (...) {
        return false;
    }
}

const char kUnitSeparator = '\x1f';

// Adds a statement's count to its table and column; a count the server did
// not give leaves the total unknown.
void addChanged(std::vector<ChangedRows>& changed, const std::string& table,
                const std::string& column, const std::optional<std::int64_t>& rows) {
    auto at = std::find_if(changed.begin(), changed.end(), [&](const ChangedRows& c) {
        return c.table == table && c.column == column;
    });
    if (at == changed.end()) at = changed.insert(changed.end(), ChangedRows{table, column, 0});
    if (rows && at->rows) {
        *at->rows += *rows;
    } else {
        at->rows.reset();
    }
}

}  // namespace

struct BatchRun::Table {
    const TableWork* work = nullptr;
    std::vector<Chunk> phase1, phase2, back, phase3;
    std::vector<std::size_t> phase2MayFallBack;  // phase-2 chunks whose failure can be undone
    // When prepared, some row of a code a merge may fail on held it written otherwise than the
    // plan writes it, which going back would write instead: the table goes one by one.
    bool writtenOtherwise = false;
};

namespace {

// Whether a row of `work`'s table holds one of the codes `move` moves written
// otherwise than the move writes it (trailing blanks, or letters a collation
// of its own takes for the same): going back through the temporary codes
// would write it as the move does, where the window's failed statement would
// have left it. Compared as the bytes they are. Under CHAR and its character
// set's own collation every row of a code is the same bytes: nothing to ask.
bool writtenOtherwise(db::DataAccess& data, const TableWork& work, const ColumnMove& move,
                      const db::VendorColumn& column) {
    if (column.sqlType().empty() ||
        (column.type == db::VendorColumn::Type::Char && column.collationId == 0))
        return false;
    const std::string bytes =
        "VARCHAR(" + std::to_string(std::max(column.byteLength, 1)) + ") CHARACTER SET OCTETS";
    std::string text =
        "SELECT FIRST 1 1 FROM " + work.identifier + " WHERE " + move.column + " IN (";
    std::string written = "CASE " + move.column;
    db::Params in, cases;
    for (const auto& [from, to] : move.moves) {
        text += in.empty() ? "?" : ", ?";
        in.push_back(from);
        written += " WHEN ? THEN CAST(CAST(? AS " + column.sqlType() + ") AS " + bytes + ")";
        cases.push_back(from);
        cases.push_back(from);
    }
    text += ") AND CAST(" + move.column + " AS " + bytes + ") <> " + written + " END";
    in.insert(in.end(), cases.begin(), cases.end());
    return !data.OpenResultSet(text, in).eof();
}

}  // namespace

BatchRun::BatchRun(db::DataAccess& data, const Plan& plan, CatalogueFacts facts, BatchLimits limits)
    : m_data(data), m_plan(plan), m_facts(std::move(facts)), m_limits(limits) {
    m_captured = captureUpdates(data, plan);
    m_work = foldByTable(m_captured, m_facts,
                         [this](const std::string& table, const std::string& column) {
                             return valuesPerStatement(table, column);
                         });
}

BatchLimits BatchRun::limitsFor(bool mayFail) const {
    BatchLimits limits = m_limits;
    if (mayFail) limits.inListValues = m_limits.mergeInListValues;
    return limits;
}

BatchTarget BatchRun::target(const TableWork& work, const std::string& set, const std::string& key,
                             const BatchLimits& limits) const {
    auto column = [&](const std::string& name) {
        const auto table = m_facts.find(work.table);
        if (table != m_facts.end()) {
            const auto found = table->second.columns.find(name);
            if (found != table->second.columns.end()) return found->second;
        }
        throw std::runtime_error("the catalogue does not describe column " + name + " of table " +
                                 TableName(work.table).display());
    };
    BatchTarget t{work.identifier, column(set), column(key)};
    if (m_searchable.count({work.table, key}) && !t.set.sqlType().empty()) {
        // Only where the search carries at least as many codes: the tables were folded by
        // the plain statement's size, and a merge's table must not need more statements.
        BatchTarget search = t;
        search.searchTree = true;
        if (largestChunk(search, limits) >= largestChunk(t, limits)) return search;
    }
    return t;
}

std::vector<std::string> BatchRun::runCodes() const {
    std::vector<std::string> codes;
    for (const PlanStep& step : m_plan.steps) {
        codes.push_back(step.oldCode);
        codes.push_back(step.newCode);
    }
    for (const std::string& code : m_plan.temporaryCodes) codes.push_back(code);
    for (const auto& [value, code] : m_temporary) codes.push_back(code);
    std::sort(codes.begin(), codes.end(), codeBefore);
    codes.erase(std::unique(codes.begin(), codes.end(),
                            [](const std::string& a, const std::string& b) {
                                return codeKey(a) == codeKey(b);
                            }),
                codes.end());
    return codes;
}

namespace {

// The code at row I of a derived table of `count` codes from `first` on, their
// markers in order: halving I, so that each row costs a few comparisons.
void appendCodeAt(std::string& text, const std::string& type, std::size_t first,
                  std::size_t count) {
    constexpr std::size_t kLeaf = 8;
    if (count <= kLeaf) {
        text += "CASE I";
        for (std::size_t i = first; i < first + count; ++i)
            text += " WHEN " + std::to_string(i) + " THEN " + type;
        text += " END";
        return;
    }
    const std::size_t left = count / 2;
    text += "CASE WHEN I < " + std::to_string(first + left) + " THEN ";
    appendCodeAt(text, type, first, left);
    text += " ELSE ";
    appendCodeAt(text, type, first + left, count - left);
    text += " END";
}

// Codes told apart by their bytes alone, most a question may carry: rows of a
// derived table are numbered up to 1024 squared, and the markers must fit the
// server's message.
constexpr std::size_t kMostCodesAsked = 4000;
constexpr std::size_t kMostBytesAsked = 60000;

std::string refusedText(const std::string& column, const std::string& a, const std::string& b) {
    return "The collation of " + column + " takes the codes " + a + " and " + b +
           " for one (letters in another case, say), where the batched run tells codes apart "
           "by their bytes, trailing blanks aside: its plan would not be the one the window "
           "decides code by code. Nothing was changed; change these codes one at a time in the "
           "window.";
}

}  // namespace

// The plan orders its steps, finds its cycles and tells renames from merges
// by codeKey(): by bytes, trailing blanks aside, as the server compares under
// a character set's own collation. Under another (one that ignores case, say)
// the server may take two of the run's codes, or a code and a vendor PROVIDER
// holds, for one, and the window would then decide otherwise than the plan:
// a rename the window would run as a merge moves rows onto another vendor
// without the merge password. Such a run is refused before its first change.
void BatchRun::refuseCodesTheCollationJoins() {
    const std::vector<std::string> codes = runCodes();
    std::set<std::string> keys;
    for (const std::string& code : codes) keys.insert(codeKey(code));

    std::set<std::pair<std::string, int>> asked;  // type, collation
    for (const TableWork& work : m_work) {
        const auto facts = m_facts.find(work.table);
        if (facts == m_facts.end()) continue;
        for (const char* key : {"PROVIDER_ID", "CENTER_PROVIDERID"}) {
            const auto found = facts->second.columns.find(key);
            if (found == facts->second.columns.end()) continue;
            const db::VendorColumn& column = found->second;
            if (column.collationId == 0 || column.sqlType().empty()) continue;
            const std::string name = TableName(work.table).display() + "." + key;
            const std::string type =
                "CAST(? AS TYPE OF COLUMN " + work.identifier + "." + key + ")";

            // A vendor PROVIDER holds that the server takes for one of the codes, in other bytes.
            if (work.table == "PROVIDER" && std::string(key) == "PROVIDER_ID") {
                constexpr std::size_t kInList = 1500;
                for (std::size_t first = 0; first < codes.size(); first += kInList) {
                    const std::size_t count = std::min(kInList, codes.size() - first);
                    std::string text =
                        "SELECT PROVIDER_ID FROM " + work.identifier + " WHERE PROVIDER_ID IN (";
                    db::Params params;
                    for (std::size_t i = first; i < first + count; ++i) {
                        text += i == first ? "?" : ", ?";
                        params.push_back(codes[i]);
                    }
                    text += ")";
                    for (db::ClientDataSet& rows = m_data.OpenResultSet(text, params); !rows.eof();
                         rows.next()) {
                        const std::string held = rows.fieldAsText(0);
                        if (keys.count(codeKey(held)) != 0) continue;
                        // Which code it was taken for: the server says so once more.
                        std::string twin = "?";
                        for (std::size_t i = first; i < first + count; ++i) {
                            if (!m_data
                                     .OpenResultSet(
                                         "SELECT 1 FROM RDB$DATABASE WHERE " + type + " = " + type,
                                         {codes[i], held})
                                     .eof()) {
                                twin = codes[i];
                                break;
                            }
                        }
                        throw std::runtime_error(refusedText(name, twin, held));
                    }
                }
            }

            // Two of the run's own codes the server takes for one.
            if (codes.size() < 2 || !asked.insert({column.sqlType(), column.collationId}).second)
                continue;
            const std::size_t bytes =
                codes.size() * (static_cast<std::size_t>(column.byteLength) + 8);
            if (codes.size() > kMostCodesAsked || bytes > kMostBytesAsked) {
                throw std::runtime_error(
                    "The collation of " + name +
                    " may take two codes of the run for one, and the run has too many codes to "
                    "ask the server at once. Nothing was changed; split the mapping.");
            }
            std::string row;
            appendCodeAt(row, type, 0, codes.size());
            const std::string text =
                "WITH RECURSIVE N (I) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT I + 1 FROM N "
                "WHERE I < 1023), "
                "M (I) AS (SELECT A.I * 1024 + B.I FROM N A CROSS JOIN N B WHERE A.I <= " +
                std::to_string((codes.size() - 1) / 1024) + " AND A.I * 1024 + B.I < " +
                std::to_string(codes.size()) +
                ") SELECT FIRST 1 C, P FROM (SELECT C, LAG(C) OVER (ORDER BY C) AS P FROM "
                "(SELECT " +
                row + " AS C FROM M) X) Y WHERE C = P";
            db::ClientDataSet& equal = m_data.OpenResultSet(text, codes);
            if (!equal.eof())
                throw std::runtime_error(
                    refusedText(name, equal.fieldAsText(1), equal.fieldAsText(0)));
        }
    }
}

// A key column without an index is read whole by every statement; a search
// over its codes is right only where the server orders them as codeBefore()
// does, which the server is asked, once for each type and collation, for
// every code the run may look for (old, new and temporary alike).
void BatchRun::findSearchableKeys() {
    m_searchable.clear();
    if (m_limits.searchCodes == 0) return;
    const std::vector<std::string> codes = runCodes();

    std::map<std::pair<std::string, int>, bool> ordered;  // type, collation -> answer
    for (const TableWork& work : m_work) {
        if (!work.batched) continue;
        const auto facts = m_facts.find(work.table);
        if (facts == m_facts.end()) continue;
        std::set<std::string> keys;
        for (const ColumnMove& move : work.moves) keys.insert(move.column);
        for (const DependentSet& dep : work.dependents) keys.insert(dep.key);
        for (const std::string& key : keys) {
            const auto column = facts->second.columns.find(key);
            if (column == facts->second.columns.end() || column->second.indexed ||
                column->second.sqlType().empty())
                continue;
            const std::pair<std::string, int> kind{column->second.sqlType(),
                                                   column->second.collationId};
            auto answer = ordered.find(kind);
            if (answer == ordered.end()) {
                const std::string type =
                    "CAST(? AS TYPE OF COLUMN " + work.identifier + "." + key + ")";
                std::string text = "SELECT 1 FROM RDB$DATABASE WHERE 1 = 1";
                db::Params params;
                for (std::size_t i = 1; i < codes.size(); ++i) {
                    text += " AND " + type + " < " + type;
                    params.push_back(codes[i - 1]);
                    params.push_back(codes[i]);
                }
                bool yes = true;
                try {
                    yes = !m_data.OpenResultSet(text, params).eof();
                } catch (const db::DbError& e) {
                    if (e.connectionLost() || e.outcomeUnknown()) throw;
                    // A code the type cannot hold, say: the plain statement will tell.
                    yes = false;
                }
                answer = ordered.emplace(kind, yes).first;
            }
            if (answer->second) m_searchable.insert({work.table, key});
        }
    }
}

// A code wider than a column cannot be bound to it: the window's statement
// that names it fails there, and a merge passes the table over for that step.
// A batched statement names many codes and would fail for all of them, and so
// would the way back from it: such a table goes one by one from the start.
// No code has more characters than its UTF-8 bytes, so the server is asked
// only where one of them has more bytes than the column has characters.
void BatchRun::oneByOneWhereCodesDoNotFit() {
    auto fit = [&](const std::string& type, const std::vector<std::string>& codes) {
        constexpr std::size_t kAtOnce = 500;
        for (std::size_t first = 0; first < codes.size(); first += kAtOnce) {
            const std::size_t count = std::min(kAtOnce, codes.size() - first);
            std::string text = "SELECT 1 FROM RDB$DATABASE WHERE 1 = 1";
            for (std::size_t i = 0; i < count; ++i)
                text += " AND CAST(? AS " + type + ") IS NOT NULL";
            const auto from = codes.begin() + static_cast<std::ptrdiff_t>(first);
            try {
                m_data.OpenResultSet(text,
                                     db::Params(from, from + static_cast<std::ptrdiff_t>(count)));
            } catch (const db::DbError& e) {
                if (e.connectionLost() || e.outcomeUnknown()) throw;
                return false;
            }
        }
        return true;
    };
    for (TableWork& work : m_work) {
        if (!work.batched) continue;
        const auto facts = m_facts.find(work.table);
        if (facts == m_facts.end()) continue;
        for (const ColumnMove& move : work.moves) {
            const auto column = facts->second.columns.find(move.column);
            if (column == facts->second.columns.end()) continue;
            const std::string type = column->second.sqlType();
            if (type.empty()) continue;
            std::vector<std::string> codes;
            std::size_t longest = 0;
            for (const auto& [from, to] : move.moves) {
                codes.push_back(from);
                codes.push_back(to);
                const auto temporary = m_temporary.find(codeKey(from));
                if (temporary != m_temporary.end()) codes.push_back(temporary->second);
            }
            for (const std::string& code : codes) longest = std::max(longest, code.size());
            if (longest <= static_cast<std::size_t>(column->second.characterLength) ||
                fit(type, codes))
                continue;
            work.goOneByOne("a code of the plan does not fit its " + move.column);
            break;
        }
    }
}

// The run tells codes apart as codeKey() does, trailing blanks aside. Under
// CHARACTER SET OCTETS the server pads with zero bytes instead, and a code
// written with a trailing blank is another code there: where the plan writes
// one so, a table with such a column goes one by one, as the window's
// statements compare.
void BatchRun::oneByOneWhereTrailingBlanksCount() {
    const bool blankEnded =
        std::any_of(m_plan.steps.begin(), m_plan.steps.end(), [](const PlanStep& step) {
            return step.oldCode != codeKey(step.oldCode) || step.newCode != codeKey(step.newCode);
        });
    if (!blankEnded) return;
    for (TableWork& work : m_work) {
        if (!work.batched) continue;
        const auto facts = m_facts.find(work.table);
        if (facts == m_facts.end()) continue;
        for (const auto& [name, column] : facts->second.columns) {
            if (column.characterSet != "OCTETS") continue;
            work.goOneByOne("its " + name +
                            " is of CHARACTER SET OCTETS, where a trailing blank is part of the "
                            "code");
            break;
        }
    }
}

// While the tables are folded, before the work list exists: the table's
// identifier is that of its first captured statement.
std::size_t BatchRun::valuesPerStatement(const std::string& table,
                                         const std::string& column) const {
    TableWork bare;
    bare.table = table;
    for (const CapturedUpdate& c : m_captured) {
        if (c.update.table == table) {
            bare.identifier = c.update.identifier;
            break;
        }
    }
    // Asked only of the column a merge may fail on.
    const BatchLimits limits = limitsFor(true);
    return largestChunk(target(bare, column, column, limits), limits);
}

BatchRun::~BatchRun() = default;

void BatchRun::setTemporaryCodes(std::map<std::string, std::string> byValueKey) {
    m_temporary = std::move(byValueKey);
}

void BatchRun::check(const std::string& text, std::set<std::string_view>& checked) {
    // Chunks of one shape share a text: each is read once.
    if (!checked.insert(text).second) return;
    if (m_holdStatements) {
        if (m_prepared.find(text) == m_prepared.end())
            m_prepared.emplace(text, m_data.prepareCommand(text));
    } else {
        // Prepared and dropped at once: the server has read it, which is
        // what the check asks; nothing of it stays with this connection.
        m_data.prepareCommand(text);
    }
}

std::optional<std::int64_t> BatchRun::sendStatement(const std::string& text,
                                                    const db::Params& params, bool counted) {
    if (!m_holdStatements) {
        // The text and its values in one exchange, as the window sends its
        // statements: as many exchanges as a prepared statement's run.
        if (counted) return m_data.executeCounted(text, params);
        m_data.ExecuteCommand(text, params);
        return std::nullopt;
    }
    auto found = m_prepared.find(text);
    if (found == m_prepared.end()) {
        found = m_prepared.emplace(text, m_data.prepareCommand(text)).first;
    }
    if (counted) return found->second->execute(params);
    found->second->executeUncounted(params);
    return std::nullopt;
}

void BatchRun::prepare() {
    m_tables.clear();
    // All in one transaction: over a link each statement in a transaction of
    // its own costs its start and its end as well.
    db::ProcedureScope procedure(m_data);
    refuseCodesTheCollationJoins();
    oneByOneWhereCodesDoNotFit();
    oneByOneWhereTrailingBlanksCount();
    findSearchableKeys();
    for (const TableWork& work : m_work) {
        auto table = std::make_unique<Table>();
        table->work = &work;
        if (work.batched) {
            for (const ColumnMove& move : work.moves) {
                std::vector<std::pair<std::string, std::string>> out, in, back, direct;
                for (const auto& [from, to] : move.moves) {
                    if (move.straight.count(codeKey(from))) {
                        direct.emplace_back(from, to);
                        continue;
                    }
                    const auto picked = m_temporary.find(codeKey(from));
                    if (picked == m_temporary.end()) {
                        // Only a run that goes on after a stop can miss one: the tables are
                        // not those it began on.
                        throw std::runtime_error(
                            "the database's tables are not those the run began on: table " +
                            TableName(work.table).display() + " moves " + from +
                            ", for which the run holds no temporary code");
                    }
                    const std::string& temporary = picked->second;
                    out.emplace_back(from, temporary);
                    in.emplace_back(temporary, to);
                    back.emplace_back(temporary, from);
                }
                const BatchLimits limits = limitsFor(move.mayFail);
                const BatchTarget own = target(work, move.column, move.column, limits);
                if (move.mayFail && writtenOtherwise(m_data, work, move, own.key))
                    table->writtenOtherwise = true;
                // One list, the temporary codes first: a statement moves
                // both kinds, and only the chunks from the first straight
                // pair on cannot be gone back from.
                const std::size_t viaTemporary = out.size();
                out.insert(out.end(), direct.begin(), direct.end());
                std::size_t pair = 0;
                for (Chunk& c : chunksOf(own, out, limits)) {
                    pair += c.pairs;
                    c.straight = pair > viaTemporary;
                    table->phase1.push_back(std::move(c));
                }
                const bool first = table->phase2.empty();
                for (Chunk& c : chunksOf(own, in, limits)) table->phase2.push_back(std::move(c));
                if (first && move.mayFail && table->phase2.size() == 1) {
                    table->phase2MayFallBack.push_back(0);
                }
                for (Chunk& c : chunksOf(own, back, limits)) table->back.push_back(std::move(c));
            }
            for (const DependentSet& dep : work.dependents) {
                for (Chunk& c : chunksOf(target(work, dep.column, dep.key, m_limits),
                                         dep.byFinalKey, m_limits))
                    table->phase3.push_back(std::move(c));
            }
        }
        m_tables.push_back(std::move(table));
    }
    // Every text once, before the first change: one that the server refuses
    // refuses the run while nothing has changed.
    std::set<std::string_view> checked;
    for (const auto& table : m_tables) {
        for (const auto* list : {&table->phase1, &table->phase2, &table->back, &table->phase3}) {
            for (const Chunk& chunk : *list) check(chunk.text, checked);
        }
        for (std::size_t index : table->work->oneByOne)
            check(m_captured[index].update.text, checked);
    }
}

std::size_t BatchRun::statementsTotal() const {
    std::size_t total = 0;
    for (const auto& table : m_tables) {
        if (table->work->batched) {
            total += table->phase1.size() + table->phase2.size() + table->phase3.size();
        } else {
            total += table->work->oneByOne.size();
        }
    }
    return total;
}

std::size_t BatchRun::unitsTotal() const {
    std::size_t total = 0;
    for (const TableWork& work : m_work) {
        // The two phases and the end (and the first value sent straight);
        // one for each statement sent one by one.
        bool straight = false;
        for (const ColumnMove& move : work.moves) straight = straight || !move.straight.empty();
        total += work.batched ? 3 + (straight ? 1 : 0) : work.oneByOne.size();
    }
    return total;
}

BatchOutcome BatchRun::execute(BatchRecord& record,
                               const std::function<void(const BatchProgress&)>& progress) {
    BatchOutcome outcome;
    execute(record, outcome, progress);
    return outcome;
}

void BatchRun::execute(BatchRecord& record, BatchOutcome& outcome,
                       const std::function<void(const BatchProgress&)>& progress) {
    const std::set<std::string> done = record.unitsDone();
    outcome = {};
    BatchProgress status;
    status.statementsTotal = statementsTotal();
    status.tablesTotal = m_tables.size();
    auto tell = [&] {
        if (progress) progress(status);
    };
    auto unit = [&](const std::string& table, const std::string& what) {
        return table + kUnitSeparator + what;
    };
    auto mark = [&](const std::string& name) { record.unitDone(name); };
    auto send = [&](const std::string& text, const db::Params& params) {
        // Over a link a count is an exchange of its own: asked for only
        // where the rows are to be reported.
        const std::optional<std::int64_t> rows = sendStatement(text, params, m_countRows);
        ++outcome.statementsSent;
        ++m_sent;
        ++status.statementsDone;
        tell();
        return rows;
    };
    std::set<std::string> cycleCodes;
    for (const std::string& code : m_plan.temporaryCodes) cycleCodes.insert(codeKey(code));

    // Statements one by one, in plan order, the merge's guard as the window
    // keeps it: a failing statement passes its table over for that step, the
    // step's later statements there included.
    std::set<std::pair<std::size_t, std::string>> passedOver;  // step, table
    // As an earlier attempt left it: the step's later statements there are
    // still not to be sent, and the one that failed is not tried again.
    const std::string overMark = std::string(1, kUnitSeparator) + "over:";
    for (const std::string& name : done) {
        const std::size_t over = name.find(overMark);
        if (over == std::string::npos) continue;
        const std::size_t index = std::stoul(name.substr(over + overMark.size()));
        if (index < m_captured.size())
            passedOver.insert({m_captured[index].step, name.substr(0, over)});
    }
    auto oneByOne = [&](const std::vector<std::size_t>& indexes) {
        for (std::size_t index : indexes) {
            const CapturedUpdate& s = m_captured[index];
            const std::string& t = s.update.table;
            const std::string name = unit(t, "one:" + std::to_string(index));
            if (done.count(name)) {
                ++status.statementsDone;
                continue;
            }
            if (s.guarded && passedOver.count({s.step, t})) {
                mark(name);
                ++status.statementsDone;
                continue;
            }
            try {
                const std::optional<std::int64_t> rows = send(s.update.text, s.update.params());
                if (!cycleCodes.count(codeKey(s.update.setValue)))
                    addChanged(outcome.changed, TableName(t).display(), s.update.column, rows);
            } catch (const db::DbError& e) {
                if (!s.guarded || e.connectionLost() || e.outcomeUnknown()) throw;
                outcome.passedOver.push_back(
                    {TableName(t).display(), s.update.column, e.uniqueKey(),
                     e.uniqueKey().empty() ? e.serverReason() : std::string(), e.lockConflict(),
                     false});
                passedOver.insert({s.step, t});
                ++status.statementsDone;
                mark(unit(t, "over:" + std::to_string(index) + kUnitSeparator + s.update.column));
            }
            mark(name);
        }
    };

    auto close = [&] {
        if (!m_countRows) outcome.changed.clear();
        // The tables one by one came last; the report lists every table in its own place.
        std::map<std::string, std::size_t> place;
        for (const TableWork& work : m_work)
            place.emplace(TableName(work.table).display(), place.size());
        std::stable_sort(outcome.changed.begin(), outcome.changed.end(),
                         [&](const ChangedRows& a, const ChangedRows& b) {
                             return place[a.table] < place[b.table];
                         });

        // Tables passed over in an earlier attempt, as far as the record says.
        for (const std::string& name : done) {
            const std::size_t over = name.find(std::string(1, kUnitSeparator) + "over:");
            if (over == std::string::npos) continue;
            const std::size_t column = name.rfind(kUnitSeparator);
            outcome.passedOver.push_back({TableName(name.substr(0, over)).display(),
                                          name.substr(column + 1),
                                          {},
                                          "passed over by an earlier attempt",
                                          false,
                                          false});
        }
    };
    try {
        // Tables that go one by one from the start go last, all together in the
        // plan's own order: a trigger or a view sees the steps as they come.
        std::vector<std::size_t> together;
        for (const auto& tablePtr : m_tables) {
            const Table& table = *tablePtr;
            const TableWork& work = *table.work;
            status.table = TableName(work.table).display();
            const std::string& t = work.table;
            if (!work.batched) {
                outcome.oneByOne.emplace_back(status.table, work.whyOneByOne);
                together.insert(together.end(), work.oneByOne.begin(), work.oneByOne.end());
                continue;
            }
            if (done.count(unit(t, "done"))) {
                status.statementsDone +=
                    table.phase1.size() + table.phase2.size() + table.phase3.size();
                ++status.tablesDone;
                continue;
            }
            bool back = done.count(unit(t, "back")) != 0;
            const std::size_t doneBefore = status.statementsDone;
            std::string why;
            // Kept only if the table ends batched: going back, it is counted one by one.
            std::vector<ChangedRows> changed;
            const bool phase1Earlier = done.count(unit(t, "1")) != 0;
            // An earlier attempt may have moved values straight, and its counts
            // are gone with it: those columns' rows are not known.
            const bool straightEarlier = done.count(unit(t, "1s")) != 0;
            try {
                // Before its first phase is recorded: the way back then moves nothing, or what a
                // stopped attempt's first phase moved before it was recorded.
                if (!back && table.writtenOtherwise && !phase1Earlier) {
                    back = true;
                    why =
                        "rows where a merge may fail write its codes otherwise than the plan does";
                }
                if (!back) {
                    if (!done.count(unit(t, "1"))) {
                        // Recorded before the first value goes straight: from then on
                        // a refusal stops the run, as going back would leave those
                        // values where they are.
                        bool straightOut = done.count(unit(t, "1s")) != 0;
                        for (const Chunk& chunk : table.phase1) {
                            if (chunk.straight && !straightOut) {
                                mark(unit(t, "1s"));
                                straightOut = true;
                            }
                            try {
                                const std::optional<std::int64_t> rows =
                                    send(chunk.text, chunk.params);
                                addChanged(changed, status.table, chunk.column,
                                           chunk.straight && straightEarlier ? std::nullopt : rows);
                            } catch (...) {
                                if (straightOut || !refusedOutright(std::current_exception()))
                                    throw;
                                back = true;
                                why = "the server refused its first phase";
                                break;
                            }
                        }
                        if (!back) mark(unit(t, "1"));
                    } else {
                        status.statementsDone += table.phase1.size();
                        for (const Chunk& chunk : table.phase1) {
                            if (chunk.straight) addChanged(changed, status.table, chunk.column, {});
                        }
                    }
                    if (!back && !done.count(unit(t, "2"))) {
                        for (std::size_t i = 0; i < table.phase2.size(); ++i) {
                            try {
                                const std::optional<std::int64_t> rows =
                                    send(table.phase2[i].text, table.phase2[i].params);
                                // The same rows the first phase moved: counted here
                                // only when an earlier attempt sent that one.
                                if (phase1Earlier)
                                    addChanged(changed, status.table, table.phase2[i].column, rows);
                            } catch (...) {
                                const bool undoable = std::find(table.phase2MayFallBack.begin(),
                                                                table.phase2MayFallBack.end(),
                                                                i) != table.phase2MayFallBack.end();
                                if (!undoable || !refusedOutright(std::current_exception())) throw;
                                back = true;
                                why = "a merge's statement failed";
                                break;
                            }
                        }
                        if (!back) mark(unit(t, "2"));
                    } else if (!back) {
                        status.statementsDone += table.phase2.size();
                    }
                }
                if (back) {
                    // Every value the first phase moved goes back to where it was:
                    // each temporary code is one value's alone.
                    mark(unit(t, "back"));
                    if (!done.count(unit(t, "undone"))) {
                        for (const Chunk& chunk : table.back) {
                            sendStatement(chunk.text, chunk.params, false);
                            ++outcome.statementsSent;
                            ++m_sent;
                        }
                        mark(unit(t, "undone"));
                    }
                    outcome.oneByOne.emplace_back(status.table,
                                                  why.empty() ? "went back earlier" : why);
                    // The batched statements it did not get through are no longer to come; its
                    // statements one by one are, so that the progress shown ends at its total.
                    const std::size_t batched =
                        table.phase1.size() + table.phase2.size() + table.phase3.size();
                    status.statementsTotal -= batched - (status.statementsDone - doneBefore);
                    status.statementsTotal += work.oneByOne.size();
                    oneByOne(work.oneByOne);
                } else {
                    for (const Chunk& chunk : table.phase3)
                        addChanged(changed, status.table, chunk.column,
                                   send(chunk.text, chunk.params));
                    for (const ChangedRows& c : changed)
                        addChanged(outcome.changed, c.table, c.column, c.rows);
                }
            } catch (...) {
                // What its statements changed before the stop stays changed; going
                // back, each value was on its way back to where it was.
                if (!back) {
                    for (const ChangedRows& c : changed)
                        addChanged(outcome.changed, c.table, c.column, c.rows);
                }
                throw;
            }
            mark(unit(t, "done"));
            ++status.tablesDone;
            tell();
        }

        if (!together.empty()) {
            std::sort(together.begin(), together.end());
            status.table = "the tables one by one";
            oneByOne(together);
            for (const auto& table : m_tables) {
                if (!table->work->batched) ++status.tablesDone;
            }
            tell();
        }

    } catch (...) {
        close();
        throw;
    }
    close();
}

namespace {

// Codes may hold any character: tabs, line ends and the escape are escaped.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(unescaped(line.substr(start, tab - start)));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

}  // namespace

std::string planText(const Plan& plan, const std::map<std::string, std::string>& temporary) {
    std::string text = "quorlan-plan\t1\n";
    text += std::string("options\t") + (plan.accountAttribution ? "1" : "0") + "\t" +
            (plan.centerVendor ? "1" : "0") + "\n";
    for (const PlanStep& step : plan.steps) {
        text += "step\t" + escaped(step.oldCode) + "\t" + escaped(step.newCode) + "\t" +
                (step.mode == TVendorCodeMode::Merge ? "merge" : "normal") + "\t" +
                std::to_string(step.line) + "\t" + (step.temporary ? "1" : "0") + "\n";
    }
    for (const std::string& code : plan.temporaryCodes) text += "cycle\t" + escaped(code) + "\n";
    for (const auto& [value, code] : temporary) {
        text += "temporary\t" + escaped(value) + "\t" + escaped(code) + "\n";
    }
    return text;
}

void readPlanText(const std::string& text, Plan& plan,
                  std::map<std::string, std::string>& temporary) {
    std::istringstream lines(text);
    std::string line;
    plan = Plan{};
    temporary.clear();
    bool headed = false;
    auto broken = [] { return std::runtime_error("the run record's plan cannot be read"); };
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> f = fields(line);
        if (!headed) {
            if (f.size() != 2 || f[0] != "quorlan-plan" || f[1] != "1") throw broken();
            headed = true;
        } else if (f[0] == "options" && f.size() == 3) {
            plan.accountAttribution = f[1] == "1";
            plan.centerVendor = f[2] == "1";
        } else if (f[0] == "step" && f.size() == 6) {
            PlanStep step;
            step.oldCode = f[1];
            step.newCode = f[2];
            step.mode = f[3] == "merge" ? TVendorCodeMode::Merge : TVendorCodeMode::Normal;
            step.line = std::stoi(f[4]);
            step.temporary = f[5] == "1";
            plan.steps.push_back(std::move(step));
        } else if (f[0] == "cycle" && f.size() == 2) {
            plan.temporaryCodes.push_back(f[1]);
        } else if (f[0] == "temporary" && f.size() == 3) {
            temporary[f[1]] = f[2];
        } else {
            throw broken();
        }
    }
    if (!headed) throw broken();
}

}  // namespace vendor_code
