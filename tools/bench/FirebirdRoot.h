#pragma once

#include <filesystem>
#include <string>

namespace bench {

// A root of the benchmark's own at `at`, for every program it starts: the system's, but with the
// given GCPolicy in its firebird.conf. Only the engine's setting changes, and for both programs
// alike. Laid out by tools/fbroot.sh, as the private test servers' roots are; its messages go to
// `err`.
std::filesystem::path privateFirebirdRoot(const std::filesystem::path& at,
                                          const std::string& gcPolicy,
                                          const std::filesystem::path& err);

}  // namespace bench
