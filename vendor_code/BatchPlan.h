#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataAccess.h"
#include "journal/Journal.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/Passes.h"
#include "vendor_code/TVendorCodeRequest.h"
#include "vendor_code/VendorCodeForm.h"

namespace vendor_code {

// A code as the server compares it: trailing blanks do not count ('A'
// equals 'A '); nothing else is folded.
std::string codeKey(std::string_view code);

struct PlanStep {
    std::string oldCode;  // UTF-8, as in the file (or a temporary code)
    std::string newCode;
    TVendorCodeMode mode;    // as it will be decided at its turn
    int line = 0;            // the mapping line it comes from; 0 for none
    bool temporary = false;  // moves to or from a temporary code (a cycle's break)
};

// A mapping as single requests run one after another, each as the window's
// update procedure runs it.
struct Plan {
    std::vector<PlanStep> steps;
    std::vector<std::string> temporaryCodes;  // the cycle breaks' codes, in step order
    bool accountAttribution = false;
    bool centerVendor = false;
    TVendorCodeRequest request(std::size_t step) const;  // what the window would run for it
};

// The codes PROVIDER holds, each as its codeKey, that a typed code can find
// (db::ClientDataSet::fieldAsCode). One read of PROVIDER.
std::set<std::string> providerCodes(db::DataAccess& data);

// How many temporary codes the pairs need: one for each cycle of renames
// (A to B and B to A; longer ones too).
std::size_t cyclesIn(const std::vector<MappingPair>& pairs);

// Orders the pairs so that no code is renamed onto one that still has rows
// to move away, breaks each cycle at its pair that comes first in the file
// (its old code moves to a temporary code first, which moves to the new code
// once that is free), and keeps the file's order wherever that leaves a
// choice. Each step's mode is what PROVIDER will say at its turn, starting
// from `providerKeys` (codeKeys): a merge leaves both vendors in PROVIDER, a
// rename moves the old one's row to the new code.
//
// The pairs are a checked mapping (no old code twice, none equal to its new
// one); `temporaryCodes` holds at least cyclesIn(pairs) codes, taken in
// turn.
Plan makePlan(const std::vector<MappingPair>& pairs, const std::set<std::string>& providerKeys,
              const std::vector<std::string>& temporaryCodes, bool accountAttribution,
              bool centerVendor);

// makePlan on the database as it is: PROVIDER's codes read, temporary codes
// picked (pickTemporaryCodes) when the pairs have a cycle.
Plan planFor(db::DataAccess& data, const std::vector<MappingPair>& pairs, bool accountAttribution,
             bool centerVendor);

// A plan that cannot be run as asked. what() is for the operator.
class PlanRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plan with a merge step needs the merge allowed: otherwise it is refused
// whole, with every merge step named.
void refuseMergesUnlessAllowed(const Plan& plan, bool mergeAllowed);

// The tables a merge step passed over.
struct PassedOver {
    std::size_t step = 0;
    std::vector<SkippedTable> tables;
};

// Runs the plan one request at a time, each exactly as the window's update
// procedure runs it: its mode decided by the window's lookup of the new
// code, then the passes. A step whose mode is not the one the plan
// predicted stops the plan before it changes anything (db::DbError naming
// the step). Each step is recorded in `journal`, when given, as the window
// records an update. `stepDone` hears of each step finished. Returns the
// tables merge steps passed over; a failure rises as the passes raised it.
std::vector<PassedOver> runOneByOne(
    db::DataAccess& data, const Plan& plan, Gauge& gauge, journal::Journal* journal,
    const std::function<void(std::size_t step)>& stepDone = nullptr);

}  // namespace vendor_code
