#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"

namespace bench {

// The variable that asks the tool for its "ok-press" and "idle" lines, and their words.
inline constexpr const char* kOkToIdleVariable = "QUORLAN_REPORT_OK_TO_IDLE";

// The database the window is timed on: the table count of the run that showed the gauge's cost,
// its vendor columns without an index so that the passes go fast and the gauge weighs most.
inline const Cell kWindowCell = {2000000, 800};

struct WindowResult {
    bool measured = false;
    std::string why;  // when not measured
    Cell cell;
    long gaugeChanges = 0;  // the gauge changes of one run (the stand-in counts them)
    std::vector<double> window, standIn, ratio;
};

struct WindowSetting {
    std::filesystem::path bin;      // the tool, the stand-in and the digest program
    std::filesystem::path plugins;  // the folder holding generic/ with the operator plugin
    std::filesystem::path work;     // the benchmark's work folder, for the tool's settings
    std::filesystem::path runDir;   // scratch files
    std::filesystem::path drivers;  // the driver definition file every run uses
    int display = 0;                // the X display the benchmark starts (Xvfb)
    int pairs = 0;
};

// The real window on a real X display with a window manager, pressed as an operator does (codes
// typed, both options ticked, OK clicked), timed from the OK press to idle, against the stand-in
// running the same procedure; both on fresh copies of `db`, alternating, and each run's outcome
// checked against the stand-in's first.
WindowResult measureWindow(const WindowSetting& setting, const Cell& cell,
                           const std::filesystem::path& db);

// The report's section on it.
std::string windowSection(const WindowResult& result);

}  // namespace bench
