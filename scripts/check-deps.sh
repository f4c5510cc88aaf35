#!/usr/bin/env bash
# Checks, after a build, that a fresh machine would get every Debian package the build used:
# each package that owns a CMake file the configure step read, a header a compile read or a
# library a link named must be named by the install script or be a
# Depends or Pre-Depends, followed through any number of packages, of one it names (or be an
# Essential package). A Recommends does not count: the install script installs without them.
# A system file that no package owns was put there by hand, which a fresh machine lacks too.
#
# Usage: scripts/check-deps.sh [BUILD_DIR]   (a Ninja build folder; default: build)
# Environment: INSTALL_SCRIPT, the install script whose list counts (default:
# scripts/install-deps.sh; the tests give a copy with a package taken out).
set -euo pipefail
trap 'echo "check-deps: the check itself failed at line $LINENO" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
install_script=${INSTALL_SCRIPT:-$root/scripts/install-deps.sh}

if [ ! -f "$build/build.ninja" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  echo "check-deps: $build is no configured Ninja build folder" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The files the build used: what the configure step read (the implicit inputs of the rule
# that re-runs CMake), the headers of every compile (as far as it has been built), and the
# libraries the links name. Paths are made plain (no "..") without following links.
{
  awk '/^build build\.ninja:/ { on = 1 }
       on { for (i = 1; i <= NF; ++i) if ($i ~ /^\//) print $i; if ($NF != "$") exit }' "$build/build.ninja"
  ninja -C "$build" -t deps 2>/dev/null | awk '/^[ \t]+\// { print $1 }'
  awk '$1 == "LINK_LIBRARIES" { for (i = 3; i <= NF; ++i) if ($i ~ /^\//) print $i }' "$build/build.ninja"
} | sort -u | while IFS= read -r f; do
  case "$f" in "$root"/* | "$build"/*) continue ;; esac
  if [ -e "$f" ]; then realpath -s -m -- "$f"; fi
done | sort -u >"$tmp/used"

# Which package owns each of them: the plain path, else the path with links followed
# (merged /usr, the alternatives system).
own() { # $1: paths; prints "path<TAB>package" for the owned ones
  awk -v wanted="$1" '
    BEGIN { while ((getline p < wanted) > 0) want[p] = 1 }
    FNR == 1 { pkg = FILENAME; sub(/^.*\//, "", pkg); sub(/\.list$/, "", pkg); sub(/:.*$/, "", pkg) }
    ($0 in want) && !($0 in seen) { seen[$0] = 1; print $0 "\t" pkg }
  ' /var/lib/dpkg/info/*.list
}
own "$tmp/used" >"$tmp/owned"
cut -f1 "$tmp/owned" | sort -u | comm -23 "$tmp/used" - >"$tmp/unowned"
: >"$tmp/resolved"
while IFS= read -r f; do
  printf '%s\t%s\n' "$(realpath -e -- "$f" 2>/dev/null || echo "$f")" "$f"
done <"$tmp/unowned" >"$tmp/links"
cut -f1 "$tmp/links" | sort -u >"$tmp/targets"
own "$tmp/targets" >"$tmp/resolved"
# "original path<TAB>package" for every file, "original path<TAB>" for those nobody owns
awk -F'\t' 'FILENAME == ARGV[1] { owner[$1] = $2; next }
            FILENAME == ARGV[2] { print $2 "\t" owner[$1] }' "$tmp/resolved" "$tmp/links" >"$tmp/owned-by-link"
cat "$tmp/owned" "$tmp/owned-by-link" >"$tmp/files"

# The packages a fresh machine gets: the install script's list and Essential packages, then
# everything they Depend or Pre-Depend on. Of a choice ("a | b") the first alternative that
# is installed here (itself or through a package that provides it) is followed.
bash "$install_script" --list >"$tmp/named"
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\t${Recommends}\n' \
  >"$tmp/db"
awk -F'\t' -v named="$tmp/named" -v files="$tmp/files" -v script="$install_script" '
  function bare(n) { gsub(/^[ \t]+|[ \t]+$/, "", n); sub(/[ \t]*\(.*$/, "", n); sub(/:.*$/, "", n); return n }
  # the installed package that satisfies a name: itself, or the first installed provider
  function satisfier(n) { n = bare(n); if (n in inst) return n; if (n in provider) return provider[n]; return "" }
  # a work list, not recursion: mawk shares local arrays between nested calls
  function follow(p,   head, g, k, m, a, s) {
    if (p in fresh) return
    fresh[p] = 1; queue[++tail] = p
    for (head = tail; head <= tail; ++head) {
      g = split(deps[queue[head]], groups, ",")
      for (k = 1; k <= g; ++k) {
        if (groups[k] ~ /^[ \t]*$/) continue
        m = split(groups[k], alts, "|")
        for (a = 1; a <= m; ++a) {
          s = satisfier(alts[a])
          if (s == "") continue
          if (!(s in fresh)) { fresh[s] = 1; queue[++tail] = s }
          break
        }
      }
    }
  }
  $1 ~ /^.i/ {
    inst[$2] = 1; deps[$2] = $5; recs[$2] = $6
    if ($3 == "yes") essential[$2] = 1
    n = split($4, pv, ",")
    for (i = 1; i <= n; ++i) { v = bare(pv[i]); if (v != "" && !(v in provider)) provider[v] = $2 }
  }
  END {
    while ((getline p < named) > 0) if (p != "") { listed[p] = 1; if (p in inst) follow(p) }
    for (p in essential) follow(p)
    bad = 0
    while ((getline line < files) > 0) {
      split(line, f, "\t")
      if (f[2] == "") { if (!(f[1] in stray)) { stray[f[1]] = 1; strays = strays "\n  " f[1] }; bad = 1; continue }
      if (f[2] in fresh || f[2] in missing) continue
      missing[f[2]] = f[1]; order[++nmissing] = f[2]; bad = 1
    }
    if (!bad) exit 0
    if (nmissing > 0) {
      print "check-deps: the build used packages that " script " does not install on a fresh machine:"
      for (i = 1; i <= nmissing; ++i) {
        p = order[i]; why = ""
        for (q in fresh) {
          r = recs[q]; gsub(/[|]/, ",", r); m = split(r, rr, ",")
          for (k = 1; k <= m; ++k) if (bare(rr[k]) == p) { why = " (" q " only recommends it)"; break }
          if (why != "") break
        }
        print "  " p why ", for " missing[p]
      }
      print "Name each in the install script (or a package that depends on it)."
    }
    if (strays != "") {
      print "check-deps: the build used files that no package installed:" strays
      print "A fresh machine has none of them: install them from a package the install script names."
    }
    exit 1
  }
' "$tmp/db"
