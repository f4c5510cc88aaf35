#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a keyring of its own, unlocked, in a
# temporary folder: a Secret Service for this run only, so tests never reach the user's.
# Without dbus-run-session or gnome-keyring-daemon the command runs as it is (the tests
# that need the service then start one themselves, or say why they are skipped).
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/data"
  chmod 700 "$home"
  if printf 'corvana-tests' | HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
      gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1; then
    export CORVANA_TEST_SESSION_BUS=private
  else
    echo "with-secret-service: gnome-keyring-daemon did not start; the tests start their own" >&2
    unset DBUS_SESSION_BUS_ADDRESS
  fi
  status=0
  "$@" || status=$?
  exit $status
fi
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  exec dbus-run-session -- bash "$0" --inside "$@" </dev/null
fi
echo "with-secret-service: dbus-run-session or gnome-keyring-daemon missing; running without a private session" >&2
exec "$@"
