# Runs the Pester tests of this folder with the given Pester module and exits with the number of
# failed tests (0 when all passed). Prints Pester's own summary and a closing count line.
param(
    [Parameter(Mandatory = $true)][string]$PesterModule,
    [string]$Verbosity = "Detailed"
)
$ErrorActionPreference = "Stop"
Import-Module $PesterModule -MinimumVersion 5.7.1

$config = New-PesterConfiguration
$config.Run.Path = $PSScriptRoot
$config.Run.PassThru = $true
$config.Output.Verbosity = $Verbosity
$config.Output.RenderMode = "Plaintext"
$result = Invoke-Pester -Configuration $config

$failed = $result.FailedCount + $result.FailedBlocksCount + $result.FailedContainersCount
"pester: $($result.PassedCount) passed, $failed failed, $($result.SkippedCount) skipped"
if ($result.TotalCount -eq 0) { "pester: no tests ran"; exit 1 }
exit [Math]::Min($failed, 255)
