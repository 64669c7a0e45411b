#!/usr/bin/env bash
# Runs the Pester tests of the install and uninstall PowerShell scripts under PowerShell 7,
# installing pwsh and Pester first when needed (scripts/install-pwsh.sh). Exits non-zero on any
# failure. Extra arguments go to the runner, e.g. -Verbosity Normal.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

paths=$("$here/install-pwsh.sh")
pwsh=$(sed -n 's/^pwsh=//p' <<<"$paths")
pester=$(sed -n 's/^pester=//p' <<<"$paths")

export POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off DOTNET_CLI_TELEMETRY_OPTOUT=1
exec "$pwsh" -NoLogo -NoProfile -NonInteractive -File "$root/tests/e2e/pester/Run-Tests.ps1" \
  -PesterModule "$pester" "$@"
