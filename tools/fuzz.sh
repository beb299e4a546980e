#!/usr/bin/env bash
# Fuzz the two places where outside bytes enter the tool, with libFuzzer:
#   definition_file  the definition-file reader (db::IniFile::parse) and the value rules
#                    (db::definitionFlag, db::definitionIsolation)
#   code_page        the code-page boundary (db::CodePage encode/decode)
#
#   tools/fuzz.sh [seconds]     seconds per target, 60 by default
#
# Installs clang and libFuzzer (Debian: clang, libclang-rt-14-dev) when missing, builds the
# targets with AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, and runs each for
# the given time on a working corpus in build-fuzz/corpus/<target>/ seeded from
# tools/fuzz/corpus/<target>/ (the seeds in the repository are only read). A failing input is
# written to build-fuzz/artifacts/<target>/; re-run it with
#   build-fuzz/fuzz_<target> build-fuzz/artifacts/<target>/<file>
# Exit status 1 when a target found anything. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || {
    echo "usage: $0 [seconds per target]" >&2
    exit 2
}

bash tools/packages.sh clang libclang-rt-14-dev

cmake -S tools/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j2

found=0
for target in definition_file code_page; do
    corpus="build-fuzz/corpus/$target"
    artifacts="build-fuzz/artifacts/$target"
    log="build-fuzz/$target.log"
    mkdir -p "$corpus" "$artifacts"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
        -artifact_prefix="$artifacts/" -print_final_stats=1)
    if [[ -f "tools/fuzz/$target.dict" ]]; then
        options+=(-dict="tools/fuzz/$target.dict")
    fi
    echo "fuzz.sh: $target for ${seconds}s (log: $log)"
    if "build-fuzz/fuzz_$target" "${options[@]}" "$corpus" "tools/fuzz/corpus/$target" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "fuzz.sh: $target: ${runs:-?} inputs, nothing found; corpus $(find "$corpus" -type f | wc -l) files"
    else
        found=1
        echo "fuzz.sh: $target FOUND A FAILURE; the last lines of $log:" >&2
        tail -n 40 "$log" >&2
    fi
done
exit "$found"
