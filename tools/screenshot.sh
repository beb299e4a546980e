#!/usr/bin/env bash
# Starts the window on a virtual X server and saves a picture of the screen.
#   tools/screenshot.sh [OUTPUT.png]          (default: build/window.png)
# Needs the built tool (build/bin/quorlan), Xvfb and ImageMagick's `import`.
# The window starts with settings of its own that name a connection definition
# file which does not exist: the window must come up without the database.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

out="${1:-build/window.png}"
exe=build/bin/quorlan
settle="${SCREENSHOT_SETTLE:-3}"
if [[ ! -x "$exe" ]]; then
    echo "screenshot.sh: $exe is not built (cmake -S . -B build && cmake --build build -j2)" >&2
    exit 1
fi
for tool in Xvfb import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "screenshot.sh: $tool is missing (bash tools/packages.sh installs it)" >&2
        exit 1
    fi
done

# The first display number that nothing else uses.
display=99
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do
    display=$((display + 1))
done

work="$(mktemp -d)"
xvfb_pid=""
tool_pid=""
cleanup() {
    if [[ -n "$tool_pid" ]] && kill -0 "$tool_pid" 2>/dev/null; then
        kill "$tool_pid" 2>/dev/null || true
        wait "$tool_pid" 2>/dev/null || true
    fi
    if [[ -n "$xvfb_pid" ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 640x360x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [[ -e "/tmp/.X11-unix/X$display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "screenshot.sh: Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done

mkdir -p "$work/config/quorlan"
printf '[DBExpress]\nConnection Registry File=%s\n' "$work/no-such-dbxconnections.ini" \
    >"$work/config/quorlan/quorlan.ini"

DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" "$exe" \
    >"$work/tool.log" 2>&1 &
tool_pid=$!
sleep "$settle"
if ! kill -0 "$tool_pid" 2>/dev/null; then
    echo "screenshot.sh: the tool ended before the picture was taken:" >&2
    cat "$work/tool.log" >&2
    exit 1
fi

mkdir -p "$(dirname "$out")"
DISPLAY=":$display" import -window root "$out"
echo "screenshot.sh: saved $out"
