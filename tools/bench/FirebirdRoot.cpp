/*
 * Runs the layout script through bash in a child, its standard output discarded, and throws the
 * script's own error text when it does not exit with 0.
 */
#include "tools/bench/FirebirdRoot.h"

#include <stdexcept>
#include <vector>

#include "tools/bench/ChildProcess.h"
#include "tools/bench/Files.h"

namespace fs = std::filesystem;

namespace bench {

fs::path privateFirebirdRoot(const fs::path& at, const std::string& gcPolicy, const fs::path& err) {
    const std::vector<std::string> argv = {"bash",
                                           QUORLAN_FBROOT_SCRIPT,
                                           at.string(),
                                           "--by",
                                           "quorlan-bench for its own runs",
                                           "GCPolicy=" + gcPolicy};
    Child script(argv, {}, "", err);
    // Not wait(): the peak memory of bash would otherwise count towards leastChildPeakKb().
    if (script.waitUnmeasured().exitCode != 0) {
        std::string why = readFile(err);
        while (!why.empty() && why.back() == '\n') why.pop_back();
        throw std::runtime_error(why);
    }
    return at;
}

}  // namespace bench
