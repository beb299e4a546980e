#!/usr/bin/env bash
# Build quorlan and run its tests against a real Firebird server on loopback.
#   ./test.sh
# Steps: install missing packages, configure and build (build/), check formatting with
# clang-format, start tools/fbserver.sh (stopped again on exit if this run started it), ctest,
# the Debian package installed and removed (tools/package-check.sh), the sanitizer build's ctest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# locales: the tests make a Big5 terminal's locale from its sources (localedef).
bash tools/packages.sh locales

# --- Build ----------------------------------------------------------------------------------
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLAN_WERROR=ON
cmake --build build -j2

# --- Formatting -------------------------------------------------------------------------------
# A formatting failure is remembered and reported at the end, so that the tests still run.
format_failed=0
# Version 14 alone: other versions format the same files differently. tools/packages.sh installs
# it (Debian 12's clang-format-14), so a missing one has already stopped the script.
clang_format=clang-format-14
clang_format_version=$("$clang_format" --version 2>&1 || true)
if [[ "$clang_format_version" != *"version 14."* ]]; then
    echo "test.sh: no clang-format 14 ($clang_format: ${clang_format_version:-not found})" >&2
    exit 1
fi
echo "test.sh: checking formatting with $("$clang_format" --version)"
if ! find app db journal vendor_code demo_data programs tests tools -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print0 | sort -z | xargs -0 -r "$clang_format" --dry-run --Werror; then
    format_failed=1
    echo "test.sh: FORMATTING CHECK FAILED (see above; fix with $clang_format -i)" >&2
fi

# --- Firebird server for the tests -------------------------------------------------------------
# Stop it on exit only if this run started it (a server left running by an earlier
# `tools/fbserver.sh start` is reused and left running).
started_server=0
stop_server() {
    if [[ "$started_server" == 1 ]]; then
        bash tools/fbserver.sh stop || true
    fi
}
on_exit() {
    local rc=$?
    stop_server
    exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! bash tools/fbserver.sh status >/dev/null 2>&1; then
    started_server=1
fi
bash tools/fbserver.sh start
server_env="$(bash tools/fbserver.sh env)"
eval "$server_env"
unset server_env

# --- Tests ---------------------------------------------------------------------------------------
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2

# --- The Debian package ------------------------------------------------------------------------
# Built, installed with apt-get, used and removed again, as an administrator would; apart from
# ctest's parallel run, since it installs a package on this machine.
bash tools/package-check.sh

# --- Sanitizer build ---------------------------------------------------------------------------
# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails its test. The client library's own long-lived allocations are suppressed by name.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLAN_SANITIZE=ON -DQUORLAN_WERROR=ON
cmake --build build-asan -j2
# intercept_tls_get_addr=0: the leak checker's record of dynamically loaded libraries' thread-local
# blocks (the database client's) goes wrong with this C library, and its tracer then crashes at
# exit reading a bogus block; our own code is linked in and its thread-locals are still scanned.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"

# True when every test that failed in the last run of build-asan failed only because the leak
# checker's own tracer crashed at exit ("Tracer caught signal 11"), after the test itself had
# passed and with no report of any sanitizer: a known, occasional fault of the sanitizer runtime,
# not of this code.
only_tracer_crashes() {
    local temp=build-asan/Testing/Temporary line name block
    [[ -s "$temp/LastTestsFailed.log" ]] || return 1
    while IFS= read -r line; do
        name="${line#*:}"
        block="$(awk -v name="$name" '
            index($0, " Testing: ") && substr($0, index($0, " Testing: ") + 10) == name { inside = 1 }
            inside { print }
            inside && index($0, "\"" name "\" end time") == 1 { exit }
        ' "$temp/LastTest.log")"
        grep -q "Tracer caught signal" <<<"$block" || return 1
        grep -q "LeakSanitizer has encountered a fatal error" <<<"$block" || return 1
        grep -q "\[  PASSED  \]" <<<"$block" || return 1
        if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:|\[  FAILED  \]" <<<"$block"; then
            return 1
        fi
    done <"$temp/LastTestsFailed.log"
}

if ! ctest --test-dir build-asan --output-on-failure -j2; then
    if ! only_tracer_crashes; then
        exit 1
    fi
    echo "test.sh: the leak checker's tracer crashed after passing tests; running those again" >&2
    ctest --test-dir build-asan --output-on-failure --rerun-failed
fi

if [[ "$format_failed" == 1 ]]; then
    echo "test.sh: tests passed, but the formatting check failed" >&2
    exit 1
fi
echo "test.sh: all checks passed"
