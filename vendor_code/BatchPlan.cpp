#include "vendor_code/BatchPlan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "db/DbError.h"
#include "db/ProcedureScope.h"
#include "vendor_code/RunRecord.h"
#include "vendor_code/TemporaryCodes.h"
#include "vendor_code/VendorCodeMaintenance.h"

namespace vendor_code {

namespace {

// For each pair, the pair whose old code is its new code (the rows it must
// wait for to move away), as the server compares codes.
std::vector<std::optional<std::size_t>> successors(const std::vector<MappingPair>& pairs) {
    std::map<std::string, std::size_t> byOldCode;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!byOldCode.emplace(codeKey(pairs[i].oldCode), i).second ||
            codeKey(pairs[i].oldCode) == codeKey(pairs[i].newCode)) {
            throw std::invalid_argument("an unchecked mapping was planned (line " +
                                        std::to_string(pairs[i].line) + ")");
        }
    }
    std::vector<std::optional<std::size_t>> next(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (auto found = byOldCode.find(codeKey(pairs[i].newCode)); found != byOldCode.end())
            next[i] = found->second;
    }
    return next;
}

// The cycles of the renames, each as its pairs in the order the renames
// follow each other. Every pair has one successor at most, so each cycle is
// found by walking from any of its pairs.
std::vector<std::vector<std::size_t>> cyclesOf(
    const std::vector<std::optional<std::size_t>>& next) {
    enum class Seen { No, OnPath, Done };
    std::vector<Seen> seen(next.size(), Seen::No);
    std::vector<std::vector<std::size_t>> cycles;
    for (std::size_t start = 0; start < next.size(); ++start) {
        std::vector<std::size_t> path;
        std::optional<std::size_t> at = start;
        while (at && seen[*at] == Seen::No) {
            seen[*at] = Seen::OnPath;
            path.push_back(*at);
            at = next[*at];
        }
        if (at && seen[*at] == Seen::OnPath) {
            auto from = path.begin();
            while (*from != *at) ++from;
            cycles.emplace_back(from, path.end());
        }
        for (std::size_t i : path) seen[i] = Seen::Done;
    }
    return cycles;
}

// A step before its place and its mode are known.
struct Move {
    std::string oldCode;  // empty for the move away from a temporary code
    std::string newCode;  // empty for the move to one
    int line = 0;
    std::optional<std::size_t> cycle;  // the cycle the move is part of
    bool temporary = false;
    // Where the file leaves the order free: the pair's place in the file,
    // the move to a temporary code before the move away from it.
    std::size_t filePlace = 0;
    int half = 0;
    std::vector<std::size_t> waitsFor;  // moves that must run first
};

const char* modeName(TVendorCodeMode mode) {
    return mode == TVendorCodeMode::Merge ? "merge" : "normal";
}

std::string stepName(std::size_t step, const PlanStep& s) {
    std::string text = "Step " + std::to_string(step + 1);
    if (s.line != 0) text += " (line " + std::to_string(s.line) + ")";
    return text + ", " + s.oldCode + " → " + s.newCode;
}

}  // namespace

std::string codeKey(std::string_view code) {
    const std::size_t end = code.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view()
                                                     : code.substr(0, end + 1));
}

TVendorCodeRequest Plan::request(std::size_t step) const {
    const PlanStep& s = steps.at(step);
    return {s.oldCode, s.newCode, s.mode, accountAttribution, centerVendor};
}

std::set<std::string> providerCodes(db::DataAccess& data) {
    std::set<std::string> codes;
    for (db::ClientDataSet& rows = data.OpenResultSet("SELECT PROVIDER_ID FROM PROVIDER");
         !rows.eof(); rows.next()) {
        // A code no typed code binds as is a vendor no typed code finds, however it reads.
        if (const std::optional<std::string> code = rows.fieldAsCode(0))
            codes.insert(codeKey(*code));
    }
    return codes;
}

std::size_t cyclesIn(const std::vector<MappingPair>& pairs) {
    return cyclesOf(successors(pairs)).size();
}

Plan makePlan(const std::vector<MappingPair>& pairs, const std::set<std::string>& providerKeys,
              const std::vector<std::string>& temporaryCodes, bool accountAttribution,
              bool centerVendor) {
    const std::vector<std::optional<std::size_t>> next = successors(pairs);
    const std::vector<std::vector<std::size_t>> cycles = cyclesOf(next);
    if (temporaryCodes.size() < cycles.size())
        throw std::invalid_argument("fewer temporary codes than cycles");

    // Each cycle breaks at its pair that comes first in the file.
    std::map<std::size_t, std::size_t> breakCycle;  // pair -> cycle
    std::vector<std::optional<std::size_t>> cycleOf(pairs.size());
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        std::size_t first = cycles[c].front();
        for (std::size_t i : cycles[c]) {
            first = std::min(first, i);
            cycleOf[i] = c;
        }
        breakCycle[first] = c;
    }

    std::vector<Move> moves;
    std::vector<std::size_t> movesAway(pairs.size());  // the move that takes a pair's old code away
    std::map<std::size_t, std::size_t> secondHalf;     // break pair -> its move from the temporary
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const MappingPair& p = pairs[i];
        movesAway[i] = moves.size();
        if (auto found = breakCycle.find(i); found != breakCycle.end()) {
            moves.push_back({p.oldCode, "", p.line, found->second, true, i, 0, {}});
            secondHalf[i] = moves.size();
            moves.push_back({"", p.newCode, p.line, found->second, true, i, 1, {}});
        } else {
            moves.push_back({p.oldCode, p.newCode, p.line, cycleOf[i], false, i, 0, {}});
        }
    }
    // A code is renamed onto only once its own rows have moved away.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto half = secondHalf.find(i);
        Move& onto = moves[half != secondHalf.end() ? half->second : movesAway[i]];
        if (next[i]) onto.waitsFor.push_back(movesAway[*next[i]]);
        if (half != secondHalf.end()) onto.waitsFor.push_back(movesAway[i]);
    }

    // Every move as soon as what it waits for has run, the earliest in the
    // file first; but a cycle, once broken, is closed before anything else
    // runs. Otherwise another code moved onto one the cycle has freed would
    // make the cycle's rename onto it a merge, and the last one, from the
    // temporary code, a merge too: PROVIDER would keep a vendor under the
    // temporary code.
    std::vector<std::size_t> waiting(moves.size());
    std::vector<std::vector<std::size_t>> releases(moves.size());
    for (std::size_t m = 0; m < moves.size(); ++m) {
        waiting[m] = moves[m].waitsFor.size();
        for (std::size_t before : moves[m].waitsFor) releases[before].push_back(m);
    }
    auto place = [&](std::size_t m) { return std::tuple(moves[m].filePlace, moves[m].half, m); };
    std::set<std::tuple<std::size_t, int, std::size_t>> ready;
    for (std::size_t m = 0; m < moves.size(); ++m) {
        if (waiting[m] == 0) ready.insert(place(m));
    }

    Plan plan;
    plan.accountAttribution = accountAttribution;
    plan.centerVendor = centerVendor;
    std::map<std::size_t, std::string> cycleCode;
    std::set<std::string> held = providerKeys;
    // Held as a plain number: GCC 12 takes a compared optional for uninitialised.
    constexpr std::size_t kNoCycle = static_cast<std::size_t>(-1);
    std::size_t openCycle = kNoCycle;
    while (!ready.empty()) {
        auto chosen = ready.begin();
        if (openCycle != kNoCycle) {
            // Each of a broken cycle's moves frees the code the one after it needs: one of
            // them is always ready until the cycle is closed.
            chosen = std::find_if(ready.begin(), ready.end(), [&](const auto& waitingMove) {
                const Move& waitingOne = moves[std::get<2>(waitingMove)];
                return waitingOne.cycle && *waitingOne.cycle == openCycle;
            });
            if (chosen == ready.end()) throw std::logic_error("a broken cycle stalled");
        }
        const std::size_t m = std::get<2>(*chosen);
        ready.erase(chosen);
        for (std::size_t after : releases[m]) {
            if (--waiting[after] == 0) ready.insert(place(after));
        }

        const Move& move = moves[m];
        PlanStep step{move.oldCode, move.newCode, TVendorCodeMode::Normal, move.line,
                      move.temporary};
        if (move.temporary) {
            auto [code, added] = cycleCode.emplace(*move.cycle, "");
            if (added) {
                code->second = temporaryCodes[plan.temporaryCodes.size()];
                plan.temporaryCodes.push_back(code->second);
                openCycle = *move.cycle;
            } else {
                openCycle = kNoCycle;
            }
            (step.newCode.empty() ? step.newCode : step.oldCode) = code->second;
        }
        // The window's lookup of the new code at this step's turn. A merge
        // passes PROVIDER over, so both vendors keep their rows there.
        if (held.count(codeKey(step.newCode)) != 0) {
            step.mode = TVendorCodeMode::Merge;
        } else if (held.erase(codeKey(step.oldCode)) != 0) {
            held.insert(codeKey(step.newCode));
        }
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

Plan planFor(db::DataAccess& data, const std::vector<MappingPair>& pairs, bool accountAttribution,
             bool centerVendor) {
    const std::set<std::string> held = providerCodes(data);
    std::vector<std::string> avoid;
    for (const MappingPair& p : pairs) {
        avoid.push_back(p.oldCode);
        avoid.push_back(p.newCode);
    }
    const std::vector<std::string> temporary = pickTemporaryCodes(data, cyclesIn(pairs), avoid);
    return makePlan(pairs, held, temporary, accountAttribution, centerVendor);
}

void refuseMergesUnlessAllowed(const Plan& plan, bool mergeAllowed) {
    if (mergeAllowed) return;
    std::string steps;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const PlanStep& s = plan.steps[i];
        if (s.mode == TVendorCodeMode::Merge) steps += "\n  " + stepName(i, s);
    }
    if (steps.empty()) return;
    throw PlanRefused(
        "The mapping merges vendors: at these steps a vendor has the new code already, and a "
        "merge must be allowed." +
        steps);
}

std::vector<PassedOver> runOneByOne(db::DataAccess& data, const Plan& plan, Gauge& gauge,
                                    journal::Journal* journal,
                                    const std::function<void(std::size_t step)>& stepDone) {
    std::vector<PassedOver> passedOver;
    std::optional<journal::Database> database;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const TVendorCodeRequest request = plan.request(i);
        // From here to the passes' end, as one press of OK.
        db::ProcedureScope procedure(data);
        data.checkParams({request.OldCode, request.NewCode});
        const TVendorCodeMode mode = lookUpVendor(data, request.NewCode).recordCount() != 0
                                         ? TVendorCodeMode::Merge
                                         : TVendorCodeMode::Normal;
        if (mode != request.Mode) {
            throw db::DbError(
                stepName(i, plan.steps[i]) + ", would run in " + modeName(mode) +
                " mode, not in the " + modeName(request.Mode) + " mode planned: PROVIDER " +
                (mode == TVendorCodeMode::Merge ? "has" : "has no") + " vendor " + request.NewCode +
                " now. The database changed after the plan was made; the plan stopped before "
                "this step changed anything.");
        }
        std::int64_t runId = 0;
        if (journal != nullptr) {
            if (!database) database = journalDatabase(data.databaseIdentity());
            runId = journal->begin(*database, journalRequest(request));
        }
        RecordedAccess access(data, journal, runId);
        std::vector<SkippedTable> skipped;
        try {
            runPasses(access, gauge, request, skipped);
        } catch (...) {
            access.stopped(std::current_exception());
            throw;
        }
        access.finished(skipped);
        if (!skipped.empty()) passedOver.push_back({i, std::move(skipped)});
        if (stepDone) stepDone(i);
    }
    return passedOver;
}

}  // namespace vendor_code
