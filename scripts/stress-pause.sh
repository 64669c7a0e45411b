#!/usr/bin/env bash
# The closing pause's exit under load: runs `installer.exe --version` under Wine with a line on
# standard input (the pause path) many times, several copies at once in one Wine prefix, and
# counts the exit statuses. Every run must end with status 0; anything else (137: killed by
# SIGKILL, 1: Wine failed to start the program, ...) is reported with the run's output.
#
# Usage: scripts/stress-pause.sh [runs] [copies] [-- installer arguments...]
#        (default 300 runs, 3 copies at once, arguments --version)
#
# CORVANE_WINDOWS_BUILD names the Windows build folder (default build/windows). The prefix is a
# throwaway one, removed at the end. Exits 1 when any run ended with another status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
copies=${2:-3}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = -- ] && shift
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--version)
build=${CORVANE_WINDOWS_BUILD:-$root/build/windows}
installer=$build/src/installer/installer.exe
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -f "$installer" ] || { echo "missing $installer (build the windows preset first)" >&2; exit 2; }

work=$(mktemp -d /tmp/corvane-stress-pause.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i >/dev/null 2>&1 </dev/null
"$wineserver" -w

# worker ID COUNT: runs the installer COUNT times, one status per line in $work/status.ID; the
# output of a run with another status than 0 is kept as $work/fail.ID.N.
worker() {
  local id=$1 count=$2 i status
  for ((i = 0; i < count; i++)); do
    status=0
    printf '\n' | "$wine" "$installer" "${args[@]}" >"$work/out.$id" 2>&1 || status=$?
    echo "$status" >>"$work/status.$id"
    [ "$status" = 0 ] || cp "$work/out.$id" "$work/fail.$id.$i"
  done
}

started=$(date +%s)
per_copy=$(((runs + copies - 1) / copies))
# (The shell's notes on killed jobs go nowhere: the counts below report them.)
for ((c = 0; c < copies; c++)); do worker "$c" "$per_copy" 2>/dev/null & done
wait
elapsed=$(($(date +%s) - started))

total=$(cat "$work"/status.* | wc -l)
echo "installer.exe ${args[*]} with a line on standard input: $total runs, $copies at once, ${elapsed}s"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
sort -n "$work"/status.* | uniq -c | while read -r n status; do
  echo "  status $status: $n"
done
failed=0
for f in "$work"/fail.*; do
  [ -e "$f" ] || continue
  failed=1
  echo "--- output of ${f##*/}:"
  head -c 2000 "$f"
done
exit "$failed"
