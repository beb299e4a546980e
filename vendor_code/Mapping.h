#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataAccess.h"

namespace vendor_code {

// One line of a mapping file: the vendor whose code is `oldCode` is to have
// `newCode`. Codes are UTF-8, exactly as the file writes them (quotes
// removed).
struct MappingPair {
    std::string oldCode;
    std::string newCode;
    int line = 0;  // 1-based, as an editor counts them
};

// Why a line is refused, for the operator.
struct MappingProblem {
    int line = 0;
    std::string reason;
};

// A mapping refused whole. what() holds every problem, one a line, in line
// order: "line 4: the new code is blank"; one of line 0 (two codes typed as
// they are, no file) without a line: "the new code is blank".
class MappingRefused : public std::runtime_error {
public:
    explicit MappingRefused(std::vector<MappingProblem> problems);
    const std::vector<MappingProblem>& problems() const { return m_problems; }

private:
    std::vector<MappingProblem> m_problems;
};

// The pairs of a mapping file's text. One `old,new` pair a line, CSV: a
// field may be double-quoted (a doubled quote inside stands for one, and a
// comma inside is part of the code). Blank lines, lines whose first
// character is #, and a first line `old,new` are no pairs. Throws
// MappingRefused with every problem of the file: a line that is not two
// fields, a blank code, an unquoted code with blanks around it, an old code
// listed twice, an old code equal to its new one (trailing blanks do not
// count, as the server compares codes). With `header` false the first line
// is a pair even when it reads `old,new`: two codes typed as they are.
std::vector<MappingPair> parseMapping(std::string_view text, bool header = true);

// The codes the database's code page cannot hold (DataAccess::checkParams,
// as the window checks a typed code).
std::vector<MappingProblem> codePageProblems(const db::DataAccess& data,
                                             const std::vector<MappingPair>& pairs);
// The old codes no vendor has: PROVIDER holds none equal to them as the
// server compares codes. One read of PROVIDER.
std::vector<MappingProblem> unknownOldCodes(db::DataAccess& data,
                                            const std::vector<MappingPair>& pairs);
// Both, refused at once (MappingRefused) when either finds a problem.
void checkMappingAgainst(db::DataAccess& data, const std::vector<MappingPair>& pairs);

}  // namespace vendor_code
