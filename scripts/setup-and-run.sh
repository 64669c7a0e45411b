#!/usr/bin/env bash
# Installs what is missing, builds the Windows installer and runs it for real under Wine, in a
# throwaway Wine prefix (a fresh "C:" drive and registry). Arguments are passed to the installer,
# e.g. `bash scripts/setup-and-run.sh --no-prompt`. Exits with the installer's exit status.
#
# Wine's powershell.exe is a stub that does nothing, so the install script has no effect there;
# everything up to it runs as on Windows. Set CORVANE_KEEP_PREFIX=1 to keep the prefix for a look
# at the installed files (its path is printed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${CORVANE_JOBS:-2}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target installer

exe=build/windows/installer.exe
[ -f "$exe" ] || exe=$(find build/windows -name installer.exe -type f | head -n 1)
[ -n "$exe" ] || { echo "setup-and-run: installer.exe was not built" >&2; exit 1; }

prefix=$(mktemp -d /tmp/corvane-run.XXXXXX)
cleanup() {
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  if [ "${CORVANE_KEEP_PREFIX:-0}" = 1 ]; then
    echo "setup-and-run: Wine prefix kept at $prefix (C: is $prefix/drive_c)" >&2
  else
    rm -rf "$prefix"
  fi
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
echo "setup-and-run: preparing a Wine prefix in $prefix" >&2
WINEDLLOVERRIDES="mscoree=;mshtml=" "$wine" wineboot -i >/dev/null 2>&1 </dev/null
echo "setup-and-run: running $exe $*" >&2
status=0
"$wine" "$exe" "$@" || status=$?
echo "setup-and-run: installer exited with status $status" >&2
exit "$status"
