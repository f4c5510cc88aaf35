#!/usr/bin/env bash
# scripts/check-deps.sh against this build: the install script as it stands passes; a copy
# with one package taken out fails and names what is missing, unless a package still named
# depends on it.
set -uo pipefail
root=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failed=0
# name | package taken out (empty: none) | expected exit code | text the output must hold
cases=(
  "as it stands||0|"
  "OpenGL module that Qt only recommends|libqt6opengl6-dev|1|  libqt6opengl6-dev (qt6-base-dev only recommends it), for /usr/lib/x86_64-linux-gnu/cmake/Qt6OpenGL/"
  "headers and library of the charts|qt6-charts-dev|1|  qt6-charts-dev, for /usr/include/"
  "a package that a named one depends on|qt6-base-dev|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name drop want text <<<"$c"
  script="$tmp/install-deps.sh"
  # The package leaves the list, and only the list.
  awk -v drop="$drop" '/^packages=\(/ { on = 1 }
       on { for (i = 1; i <= NF; ++i) if ($i == drop) $i = "" }
       on && /\)/ { on = 0 }
       { print }' "$root/scripts/install-deps.sh" >"$script"
  if [ -n "$drop" ] && bash "$script" --list | grep -qx -- "$drop"; then
    echo "FAIL $name: $drop is still in the copy's list"
    failed=1
    continue
  fi
  out=$(INSTALL_SCRIPT="$script" bash "$root/scripts/check-deps.sh" "$build" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL $name: exit code $rc (expected $want), output:"
    echo "$out"
    [ -n "$text" ] && echo "(expected to hold: $text)"
    failed=1
  else
    echo "PASS $name"
  fi
done
exit $failed
