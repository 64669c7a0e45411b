# Shows what an installation left on this machine: the registry values under
# HKLM\SOFTWARE\Corvane (and the Settings > Apps entry, when there is one), the start menu
# shortcuts with their targets and arguments, and the files of the recorded folders and of the
# .NET agent. Run by scripts/setup-and-run.sh inside its Wine prefix; runs on Windows as well.
param([string]$OutFile)

. (Join-Path $PSScriptRoot "shell-link.ps1")

function Show-Key([string]$key) {
    $item = Get-Item -LiteralPath $key
    "$($key -replace '^HKLM:', 'HKLM')"
    foreach ($name in $item.GetValueNames()) {
        "    {0,-20} {1,-8} {2}" -f $name, $item.GetValueKind($name), $item.GetValue($name)
    }
}

function Show-Folder([string]$title, [string]$folder) {
    if ([string]::IsNullOrWhiteSpace($folder)) { return }
    ""
    "${title}: $folder"
    if (-not (Test-Path -LiteralPath $folder)) { "    (missing)"; return }
    foreach ($file in Get-ChildItem -LiteralPath $folder -Recurse -Force -File) {
        "    {0,10:N0}  {1}" -f $file.Length, $file.FullName.Substring($folder.TrimEnd('\').Length + 1)
    }
}

$lines = & {
    "==== What the installation left"
    $corvane = "HKLM:\SOFTWARE\Corvane"
    $entry = "HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
    if (Test-Path -LiteralPath $corvane) { Show-Key $corvane } else { "Nothing is recorded under HKLM\SOFTWARE\Corvane." }
    if (Test-Path -LiteralPath $entry) { Show-Key $entry }
    $recorded = Get-ItemProperty -LiteralPath $corvane -ErrorAction SilentlyContinue

    $menu = $recorded.CVStartMenuEntries
    if ($menu) {
        ""
        "Shortcuts in $menu"
        foreach ($link in Get-ChildItem -LiteralPath $menu -Filter "*.lnk" -ErrorAction SilentlyContinue) {
            $read = Read-ShellLink $link.FullName
            "    $($link.Name)"
            "        target     $($read.TargetPath)"
            "        arguments  $($read.Arguments)"
            if ($read.IconLocation) { "        icon       $($read.IconLocation)" }
            "        run as administrator: $(if ($read.RunAsAdministrator) { 'yes' } else { 'no' })"
        }
    }
    Show-Folder "Program folder" $recorded.CVInstallDirectory
    Show-Folder "Home folder" $recorded.CVHomeDirectory
    Show-Folder ".NET agent" "C:\corvaneDotNetAgent"
}

if ($OutFile) { [System.IO.File]::WriteAllLines($OutFile, [string[]]$lines) } else { $lines }
