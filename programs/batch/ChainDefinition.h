#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace batch {

// One database of a chain: a section of the definition file of many.
struct ChainDatabase {
    std::string section;  // as the file spells it: the database's name in every report
    // Its own mapping file (Mapping=), a relative one found beside the
    // definition file; none: the command's request.
    std::optional<std::string> mappingFile;
};

// The definition file of many databases cannot be worked with. what() is
// for the operator and names every problem at once.
class ChainRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The databases of `file` in its order, or those of `sections` only (each
// once, still in the file's order: the same sections named in another order
// are the same chain). Refused: a file that is missing or has no section, a section
// asked for that the file lacks, a section whose header is written more than
// once, a section with no request when the command names none
// (`commandHasRequest`).
std::vector<ChainDatabase> readChain(const std::string& file,
                                     const std::vector<std::string>& sections,
                                     bool commandHasRequest);

}  // namespace batch
