#!/usr/bin/env bash
# Installs what is missing, builds everything, checks that the install script names every
# package the build used, and runs the whole test suite.
# Environment: BUILD_DIR (default build), CORVANA_SANITIZE (address|thread), CORVANA_BENCH
# (ON|OFF, default ON), CI (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

build=${BUILD_DIR:-build}
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCORVANA_WERROR=$werror -DCORVANA_SANITIZE="${CORVANA_SANITIZE:-}" -DCORVANA_BENCH="${CORVANA_BENCH:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"
bash scripts/check-deps.sh "$build"
cd "$build"
# The secret-store tests talk to a Secret Service of this run only.
exec bash "$root/scripts/with-secret-service.sh" ctest --output-on-failure -j "$(nproc)" "$@"
