#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// The variable that asks a Qt program of this benchmark to say when its window has first been
// painted, and quit; and the line it says it with.
inline constexpr const char* kPaintVariable = "QUORLAN_EXIT_AFTER_FIRST_PAINT";
inline constexpr const char* kPaintMarker = "first-paint";

struct StartupResult {
    bool measured = false;
    bool memoryOnly = false;  // the tool cannot say when it has painted
    double settleSeconds = 0;
    std::string why;  // when not (fully) measured
    std::vector<double> tool, minimal, ratio, toolRss, minimalRss, rssRatio;
};

struct StartupSetting {
    std::filesystem::path bin;     // where the tool and the minimal Qt program are
    std::filesystem::path work;    // the benchmark's work folder, for the tool's settings
    std::filesystem::path runDir;  // scratch files
    int runs = 0;                  // measurements of each program
};

// The tool's start-up to its first painted window against a minimal Qt Widgets program's, both
// on a copy of `anyDatabase`.
StartupResult measureStartup(const StartupSetting& setting,
                             const std::filesystem::path& anyDatabase);

}  // namespace bench
