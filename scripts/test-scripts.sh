#!/usr/bin/env bash
# Runs the Pester tests of the install and uninstall PowerShell scripts twice: under PowerShell 7
# on Linux (fake registry, fake shortcut object), then under PowerShell 7 for Windows in a
# throwaway Wine prefix (the real registry and shortcut object of the prefix). Installs pwsh,
# Pester and the Windows runtime first when needed (scripts/install-pwsh.sh,
# scripts/install-pwsh-windows.sh). Exits non-zero on any failure.
#
#   bash scripts/test-scripts.sh [--linux|--windows] [RUNNER ARGS...]
#
# --linux or --windows runs only that half. Other arguments go to the runner, e.g.
# -Verbosity Normal.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

run_linux=1 run_windows=1
case "${1:-}" in
  --linux) run_windows=0; shift ;;
  --windows) run_linux=0; shift ;;
esac

paths=$("$here/install-pwsh.sh")
pwsh=$(sed -n 's/^pwsh=//p' <<<"$paths")
pester=$(sed -n 's/^pester=//p' <<<"$paths")
export POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off DOTNET_CLI_TELEMETRY_OPTOUT=1

if [ "$run_linux" = 1 ]; then
  echo "==== Pester under PowerShell 7 on Linux"
  "$pwsh" -NoLogo -NoProfile -NonInteractive -File "$root/tests/e2e/pester/Run-Tests.ps1" \
    -PesterModule "$pester" "$@"
fi

[ "$run_windows" = 1 ] || exit 0
echo "==== Pester under PowerShell 7 for Windows in Wine"
work=$(mktemp -d /tmp/corvane-pester-wine.XXXXXX)
cleanup() {
  WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true
  WINEPREFIX=$work/prefix "$wineserver" -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$here/install-pwsh-windows.sh" "$work/prefix"
# A drive whose root a test may hand to the uninstall script: only this folder is at stake.
mkdir -p "$work/spare-drive"
ln -s "$work/spare-drive" "$work/prefix/dosdevices/r:"

# Unix paths are Z:\ paths in the prefix.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
log=$work/pester.log
status=0
# pwsh needs a console, which Wine gives only with a terminal on a standard handle: script(1)
# provides one, and the output goes to a file.
WINEPREFIX=$work/prefix WINEDEBUG=-all NO_COLOR=1 CORVANE_TEST_SPARE_DRIVE='R:\' \
  CV_WINE=$wine CV_LOG=$log CV_RUNNER=$(winpath "$root/tests/e2e/pester/Run-Tests.ps1") \
  CV_PESTER=$(winpath "$pester") CV_ARGS="$*" script -qec \
  '"$CV_WINE" "C:\\pwsh\\pwsh.exe" -NoLogo -NoProfile -NonInteractive -ExecutionPolicy ByPass -File "$CV_RUNNER" -PesterModule "$CV_PESTER" $CV_ARGS >"$CV_LOG" 2>&1' \
  /dev/null >/dev/null </dev/null || status=$?
# Wine adds a line about the Z: drive to every run's error output; it says nothing about the tests.
grep -av '^wine: Read access denied for device' "$log" || true
# Without a console pwsh prints nothing and exits 0: only the runner's own summary counts.
if ! grep -aqE '^pester: [0-9]+ passed, 0 failed' "$log"; then
  echo "test-scripts: the Pester run under Wine did not pass (exit status $status)" >&2
  exit 1
fi
exit "$status"
