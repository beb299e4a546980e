#!/usr/bin/env bash
# The benchmark: the update procedure against the same statements run by isql-fb, at several
# database sizes, and the tool's start-up against a minimal Qt Widgets program.
#
#   tools/bench.sh            # the full scaling table; writes BENCHMARKS.md
#   tools/bench.sh --quick    # one small database; writes build/bench/BENCHMARKS-quick.md
#   tools/bench.sh --link-only  # only the section over a slow link (a real server behind
#                               # quorlan-delay-proxy); writes build/bench/BENCHMARKS-link.md
#   tools/bench.sh --window-only  # the real window alone; writes build/bench/BENCHMARKS-window.md
#   tools/bench.sh --sections batch  # quorlan-batch against the same plan one request at a time;
#                                    # replaces its own section of BENCHMARKS.md, nothing else
#   tools/bench.sh --cells 10000000x200 --repeat 3 ...   # any options of quorlan-bench
#                                                         # (tools/bench.sh --help lists them)
#
# It installs missing packages, builds what it needs in build/, and keeps its generated
# databases, copies and logs under build/bench/ (the copies are deleted after each cell; the
# generated databases are kept for the next run: delete build/bench/gen to drop them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The window cell runs the tool on an X server of its own with a window manager.
bash tools/packages.sh openbox

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The tool itself is needed for its start-up and the window cell, which works it through the
# tests' operator plugin; the rest are the benchmark's own programs.
cmake --build build -j2 --target quorlan quorlan_test_operator quorlan-bench

report=BENCHMARKS.md
previous=""
for arg in "$@"; do
    if [[ "$arg" == "--quick" ]]; then
        report=build/bench/BENCHMARKS-quick.md
    elif [[ "$arg" == "--link-only" || ("$previous" == "--sections" && "$arg" == "link") ]]; then
        # A section alone leaves the full report as it is.
        report=build/bench/BENCHMARKS-link.md
    elif [[ "$arg" == "--window-only" || ("$previous" == "--sections" && "$arg" == "window") ]]; then
        report=build/bench/BENCHMARKS-window.md
    fi
    previous="$arg"
done
mkdir -p build/bench

# Every timed update is recorded in a run journal as the window's are; this one, not the
# account's own, so that the benchmark's runs never stand in an operator's history.
export XDG_STATE_HOME="$PWD/build/bench/state"
mkdir -p "$XDG_STATE_HOME"

command="tools/bench.sh"
if (($# > 0)); then
    command+=" $*"
fi
exec build/bin/quorlan-bench --work build/bench --report "$report" --command "$command" "$@"
