#!/bin/sh
# Builds the Debian package as a Debian packager would: the compiler and
# linker flags of dpkg-buildflags (hardening on in full, BIND_NOW included),
# no warnings as errors, no tests; stripped binaries; then lintian on the
# result when it is installed.
#   cmake/build_deb.sh [BUILD_DIR]      (default build-deb)
# The maintainer field: VANTREL_MAINTAINER="Name <address>", else DEBFULLNAME
# and DEBEMAIL, else the project's address.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-deb}

DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

set -- -DCMAKE_BUILD_TYPE=None -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF -DVANTREL_WERROR=OFF
if [ -n "${VANTREL_MAINTAINER-}" ]; then set -- "$@" "-DVANTREL_MAINTAINER=$VANTREL_MAINTAINER"; fi
cmake --fresh -S . -B "$build" -G Ninja "$@"
cmake --build "$build"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/vantrel_*.deb)
echo "package: $deb"
# lintian must print nothing (its notice about running as root aside).
if command -v lintian >/dev/null 2>&1; then
  status=0
  said=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
  said=$(printf '%s\n' "$said" | grep -vx 'running with root privileges is not recommended!' || true)
  if [ "$status" != 0 ] || [ -n "$said" ]; then
    printf '%s\n' "$said"
    echo "lintian: the package is not clean" >&2
    exit 1
  fi
  echo "lintian: nothing to say"
fi
