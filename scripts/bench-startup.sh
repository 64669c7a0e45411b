#!/usr/bin/env bash
# Whole-process start-up benchmark: the wall time of `installer --version` against a static C++
# hello-world built with the same compiler and flags, natively and for Windows (run under Wine,
# whose own start-up dominates there). Prints the mean of N runs of each and their ratio; the
# target is a ratio of at most 2.
#
#   bash scripts/bench-startup.sh [N]        N runs of each program (default 20), after a warm-up
#
# Uses the installers of build/native and build/windows (override with CORVANE_NATIVE_BUILD and
# CORVANE_WINDOWS_BUILD); a missing one is built first. Exits 1 if a ratio exceeds 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-20}
native_build=${CORVANE_NATIVE_BUILD:-build/native}
windows_build=${CORVANE_WINDOWS_BUILD:-build/windows}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

work=$(mktemp -d /tmp/corvane-bench-startup.XXXXXX)
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# find_exe BUILD-DIR NAME PRESET: prints the path of NAME in BUILD-DIR, building it if absent.
find_exe() {
  local dir=$1 name=$2 preset=$3 exe
  exe=$(find "$dir" -name "$name" -type f -perm -u+x 2>/dev/null | grep -v CMakeFiles | head -n 1 || true)
  if [ -z "$exe" ]; then
    echo "building $name ($preset preset)" >&2
    cmake --preset "$preset" >/dev/null
    cmake --build "$dir" --target installer >/dev/null
    exe=$(find "$dir" -name "$name" -type f -perm -u+x | grep -v CMakeFiles | head -n 1)
  fi
  echo "$exe"
}

# mean_ms RUNS COMMAND...: runs COMMAND once to warm up, then RUNS times; prints the mean wall
# time per run in milliseconds. Output is discarded; a failing run aborts the benchmark.
mean_ms() {
  local n=$1 i start end
  shift
  "$@" >/dev/null
  start=$(date +%s%N)
  for ((i = 0; i < n; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }'
}

cat >"$work/hello.cc" <<'EOF'
#include <iostream>
int main() {
  std::cout << "hello, world\n";
  return 0;
}
EOF
# The same compilers and optimisation as the presets; static like the Windows installer.
g++ -std=c++20 -O2 -static "$work/hello.cc" -o "$work/hello"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -static-libgcc -static-libstdc++ \
  "$work/hello.cc" -o "$work/hello.exe"

native_exe=$(find_exe "$native_build" installer native)
windows_exe=$(find_exe "$windows_build" installer.exe windows)

export WINEPREFIX=$work/prefix WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree=;mshtml=" "$wine" wineboot -i >/dev/null 2>&1 </dev/null
# Keep one wineserver up for all runs, as an installed Wine session would.
"$wineserver" -w
"$wineserver" -p
# Start the session's background processes (services, explorer) now, with no pipe attached:
# started later under ctest or a command substitution, they would hold its output pipe open for
# as long as the persistent wineserver lives.
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

over=0
report() { # report TARGET HELLO-MS INSTALLER-MS
  local ratio
  ratio=$(awk -v a="$3" -v b="$2" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s hello_static %8s ms   installer --version %8s ms   ratio %s\n' "$1" "$2" "$3" "$ratio"
  awk -v r="$ratio" 'BEGIN { exit !(r > 2.0) }' && over=1
  return 0
}

echo "runs per program: $runs"
echo "native installer:  $native_exe"
echo "windows installer: $windows_exe"
report native "$(mean_ms "$runs" "$work/hello")" "$(mean_ms "$runs" "$native_exe" --version)"
report windows "$(mean_ms "$runs" "$wine" "$work/hello.exe")" \
  "$(mean_ms "$runs" "$wine" "$windows_exe" --version)"
if [ "$over" = 1 ]; then
  echo "start-up: over 2x the hello-world on at least one target"
  exit 1
fi
echo "start-up: within 2x the hello-world on both targets"
