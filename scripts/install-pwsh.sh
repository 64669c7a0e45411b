#!/usr/bin/env bash
# Installs PowerShell 7 and the Pester test framework for the script tests. Needs only the .NET SDK
# and the NuGet feed. Idempotent: results are cached outside the repository, keyed by version, so
# later runs only print where they are.
#
# Prints on success: "pwsh=<path to pwsh>", "pester=<path to Pester.psd1>", "pwsh_version=<version>"
# and "pwsh_windows=<folder>": the package's framework-dependent PowerShell for Windows (pwsh.exe),
# which scripts/install-pwsh-windows.sh puts into a Wine prefix.
set -euo pipefail
: "${CORVANE_DEPS:=/var/cache/corvane-deps}"
pwsh_version=7.6.9
pester_version=5.7.1
pwsh_dir="$CORVANE_DEPS/pwsh-$pwsh_version"
pester_dir="$CORVANE_DEPS/pester-$pester_version"

command -v dotnet >/dev/null || { echo "install-pwsh: the .NET SDK (dotnet) is required" >&2; exit 1; }
mkdir -p "$CORVANE_DEPS"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1

if [ ! -f "$pwsh_dir/.done" ]; then
  echo "installing PowerShell $pwsh_version into $pwsh_dir" >&2
  rm -rf "$pwsh_dir"
  dotnet tool install PowerShell --version "$pwsh_version" --tool-path "$pwsh_dir" >&2
  "$pwsh_dir/pwsh" -NoLogo -NoProfile -NonInteractive -Command '$PSVersionTable.PSVersion.ToString()' >&2
  touch "$pwsh_dir/.done"
fi

if [ ! -f "$pester_dir/.done" ]; then
  echo "restoring Pester $pester_version into $pester_dir" >&2
  rm -rf "$pester_dir"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # A throwaway project whose only purpose is to download the package into a folder we choose.
  cat >"$work/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Pester" Version="[$pester_version]" />
  </ItemGroup>
</Project>
EOF
  dotnet restore "$work/restore.csproj" --packages "$pester_dir" >&2
  touch "$pester_dir/.done"
fi

psd1=$(find "$pester_dir" -name Pester.psd1 -path "*$pester_version*" | head -n 1)
[ -n "$psd1" ] || { echo "install-pwsh: Pester.psd1 not found under $pester_dir" >&2; exit 1; }
windows=$(find "$pwsh_dir/.store" -path "*/tools/*/any/win/pwsh.exe" | head -n 1)
[ -n "$windows" ] || { echo "install-pwsh: no Windows layout (pwsh.exe) in the PowerShell package" >&2; exit 1; }
echo "pwsh=$pwsh_dir/pwsh"
echo "pester=$psd1"
echo "pwsh_version=$pwsh_version"
echo "pwsh_windows=$(dirname "$windows")"
