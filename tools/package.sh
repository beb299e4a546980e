#!/usr/bin/env bash
# Builds the Debian package of the tool and checks it with lintian.
#   tools/package.sh
# Configures build-package/ for the /usr prefix (tests left out), builds it, makes the package with
# CPack (tools/debian/Package.cmake) and runs lintian on it: any error of lintian fails the script.
# The last line of the output is the package's path. QUORLAN_WEB_URL, when set, is the address the
# software centre's entry points to for the home page and the screenshot.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/packages.sh lintian python3

# Debian's build flags (hardened: fortified functions, stack protector, read-only relocations bound
# at start); CMake reads neither CPPFLAGS nor a changed CXXFLAGS by itself. Warnings stay warnings
# here: ./test.sh's own build already turns them into errors.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DQUORLAN_WERROR=OFF -DQUORLAN_WEB_URL="${QUORLAN_WEB_URL:-}" \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS"
cmake --build build-package -j2
rm -f build-package/package/quorlan_*.deb
(cd build-package && cpack -G DEB)

shopt -s nullglob
debs=(build-package/package/quorlan_*.deb)
if ((${#debs[@]} != 1)); then
    echo "package.sh: expected one package in build-package/package/, found ${#debs[@]}" >&2
    exit 1
fi
deb="${debs[0]}"

echo "package.sh: lintian $deb"
# lintian says so when it runs as root; the package is only read.
if ! lintian --fail-on error --info "$deb"; then
    echo "package.sh: lintian reports errors on $deb" >&2
    exit 1
fi
echo "$PWD/$deb"
