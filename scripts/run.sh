#!/usr/bin/env bash
# Installs what is missing, builds the program, installs its version, registers the embedded
# lab's hosts on a first start and starts the console against that lab of simulated hosts.
# Environment: BUILD_DIR (default build-run).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "corvana needs a graphical display, and none is available here:" >&2
  echo "  DISPLAY and WAYLAND_DISPLAY are empty and QT_QPA_PLATFORM is not set." >&2
  echo "Run it from a desktop session, or under a virtual one (xvfb-run comes with the dependencies):" >&2
  echo "  bash scripts/install-deps.sh && xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

bash scripts/install-deps.sh
build=${BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target corvana corvana-setup
# The install step, as an installer would: the product version where the console reads it.
"$build/tools/setup/corvana-setup" install
# First start: with no settings file yet, the embedded lab's hosts are registered (their
# passwords go to the secret store); an existing file is left as it is.
"$build/tools/setup/corvana-setup" register-lab
exec "$build/console/corvana"
