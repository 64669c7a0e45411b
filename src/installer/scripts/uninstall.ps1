<#
.SYNOPSIS

.DESCRIPTION
Uninstalls the Corvane tools, that is cv and the .NET agent: removes the start menu folder, the
program folder and the Corvane home directory, runs the .NET agent's own uninstall script and
removes the installation record from the registry.

.LINK
https://www.corvane.example
#>
param(
    # The program folder to remove. Defaults to the one recorded at installation.
    [ValidateNotNullOrEmpty()]
    [string]$installDirectory = (Get-ItemProperty -Path "HKLM:\SOFTWARE\Corvane" -Name "CVInstallDirectory" -ErrorAction SilentlyContinue).CVInstallDirectory,

    # The start menu folder to remove; empty means none. Defaults to the one recorded at installation.
    [string]$startMenuEntries = (Get-ItemProperty -Path "HKLM:\SOFTWARE\Corvane" -Name "CVStartMenuEntries" -ErrorAction SilentlyContinue).CVStartMenuEntries,

    # The Corvane home directory to remove. Defaults to the one recorded at installation.
    [ValidateNotNullOrEmpty()]
    [string]$homeDirectory = (Get-ItemProperty -Path "HKLM:\SOFTWARE\Corvane" -Name "CVHomeDirectory" -ErrorAction SilentlyContinue).CVHomeDirectory,

    # Do not wait for <ENTER> before starting and after finishing.
    [switch]$noPrompt
)

# A failing step is reported and the next one still runs, whatever the caller's preference.
$ErrorActionPreference = "Continue"

# Runs one step. A terminating error is reported like any other error instead of ending the
# script, even when a caller runs the script inside a try block.
function Invoke-Step([scriptblock]$step) {
    try { & $step } catch { Write-Error -ErrorRecord $_ }
}

if (-not $noPrompt) {
    Write-Host -NoNewline "Uninstalling Corvane tools and .NET agent. Press <ENTER> to continue; close or <CTRL-C> to abort..."
    Read-Host | Out-Null
}

# -LiteralPath: a folder name with [ or * must not match, and so remove, other folders. An empty
# path (nothing recorded) fails instead of meaning the current folder.
if (-not [string]::IsNullOrWhiteSpace($startMenuEntries)) {
    Invoke-Step { Remove-Item -LiteralPath $startMenuEntries -Recurse -Force }
}
Invoke-Step { Remove-Item -LiteralPath $installDirectory -Recurse -Force }
Invoke-Step { Remove-Item -LiteralPath $homeDirectory -Recurse -Force }

Invoke-Step { & "C:\corvaneDotNetAgent\UninstallDotnetAgent.ps1" }

try { Remove-Item -Path "HKLM:\SOFTWARE\Corvane" -Recurse -Force -ErrorAction SilentlyContinue } catch { }

if (-not $noPrompt) {
    Write-Host -NoNewline "All done. Press <ENTER> to continue..."
    Read-Host | Out-Null
}
