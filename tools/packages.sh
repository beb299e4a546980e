#!/usr/bin/env bash
# Shared install helper: installs, as root on a Debian 12 machine, only those of the Debian
# packages this project needs that are not installed yet.
#
#   bash tools/packages.sh [EXTRA_PACKAGE...]      # run it
#   . tools/packages.sh; quorlan_install_packages   # or source it and call the function
#
# `apt-get update` runs only when something is missing. Without root or without apt-get the
# helper says so; it goes on when everything is present and fails when something is missing.

QUORLAN_PACKAGES=(
    build-essential cmake pkg-config clang-format-14
    libgtest-dev libgmock-dev
    qt6-base-dev
    libsodium-dev libpng-dev libsqlite3-dev libfontconfig-dev
    libfbclient2 firebird-dev
    firebird3.0-server-core firebird3.0-utils firebird3.0-server
    fonts-wqy-microhei fonttools xvfb xauth imagemagick
)

# Prints the packages (among the arguments) that are not fully installed.
quorlan_missing_packages() {
    local pkg status
    for pkg in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
        # "ii " = desired install, currently installed, no error.
        if [[ "$status" != "ii"* ]]; then
            printf '%s\n' "$pkg"
        fi
    done
}

quorlan_install_packages() {
    local wanted=("${QUORLAN_PACKAGES[@]}" "$@")
    local missing=()

    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "packages.sh: no dpkg-query here (not a Debian system?); cannot check the packages," \
            "going on and hoping they are present." >&2
        return 0
    fi

    mapfile -t missing < <(quorlan_missing_packages "${wanted[@]}")
    if ((${#missing[@]} == 0)); then
        echo "packages.sh: all ${#wanted[@]} required packages are installed."
        if [[ "$(id -u)" != 0 ]] || ! command -v apt-get >/dev/null 2>&1; then
            echo "packages.sh: (not root or no apt-get here: could not have installed any; none needed)"
        fi
        return 0
    fi

    echo "packages.sh: missing packages: ${missing[*]}"
    if [[ "$(id -u)" != 0 ]]; then
        echo "packages.sh: not root, cannot install them. Install them as root:" >&2
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "packages.sh: no apt-get on this machine, cannot install: ${missing[*]}" >&2
        return 1
    fi

    apt-get update || { echo "packages.sh: apt-get update failed" >&2; return 1; }
    # firebird3.0-server's post-install tries to start the service; under a policy-rc.d that
    # forbids it ("policy-rc.d denied execution of start") that is expected: tools/fbserver.sh
    # starts the server itself. invoke-rc.d returns 0 in that case, but if apt-get reports a
    # failure anyway we judge by what actually ended up installed.
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
        echo "packages.sh: apt-get install reported a failure; checking what got installed." >&2
    fi

    mapfile -t missing < <(quorlan_missing_packages "${wanted[@]}")
    if ((${#missing[@]} != 0)); then
        echo "packages.sh: still not (fully) installed: ${missing[*]}" >&2
        return 1
    fi
    echo "packages.sh: all required packages are installed now."
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -euo pipefail
    quorlan_install_packages "$@"
fi
