#!/usr/bin/env bash
# Build quorlan and start it on the demo database.
#   ./run.sh [quorlan arguments...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash tools/packages.sh

# Warnings stay warnings here (test.sh makes them errors): a newer compiler must not stop a user.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLAN_WERROR=OFF
cmake --build build -j2

# First run: create the demo database (through the embedded engine) and the definition files
# dbxconnections.ini / dbxdrivers.ini beside the executable. quorlan-demo-db never overwrites
# existing definition files.
if [[ ! -e build/bin/dbxconnections.ini ]]; then
    if [[ ! -x build/bin/quorlan-demo-db ]]; then
        echo "run.sh: build/bin/quorlan-demo-db was not built, cannot create the demo database" >&2
        exit 1
    fi
    mkdir -p build/demo
    build/bin/quorlan-demo-db --database "$PWD/build/demo/POS.FDB" --definitions build/bin --keep-existing
fi

# quorlan will be a Qt window. Without a display (no DISPLAY / WAYLAND_DISPLAY) we still try to run
# it; to run it headless use  QT_QPA_PLATFORM=offscreen ./run.sh  or  xvfb-run -a ./run.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run.sh: no DISPLAY set; trying anyway (use QT_QPA_PLATFORM=offscreen or xvfb-run -a)" >&2
fi
exec build/bin/quorlan "$@"
