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

$onWindows = [System.IO.Path]::DirectorySeparatorChar -eq '\'
$pathComparison = if ($onWindows) { [System.StringComparison]::OrdinalIgnoreCase } else { [System.StringComparison]::Ordinal }

# A full path without trailing separators (a root keeps its own), so that two spellings of one
# folder compare equal.
function Get-NormalPath([string]$path) {
    $full = [System.IO.Path]::GetFullPath($path)
    $root = [System.IO.Path]::GetPathRoot($full)
    if ($full.Length -gt $root.Length) { $full = $full.TrimEnd('\', '/') }
    return $full
}

# Only a full path names the folder the installer recorded; a relative one ("x", "C:x", "\x")
# depends on the current folder or drive of whoever runs this script.
function Test-AbsolutePath([string]$path) {
    if ($onWindows) { return $path -match '^([A-Za-z]:[\\/]|[\\/][\\/][^\\/?.])' }
    return $path.StartsWith('/')
}

function Test-SamePath([string]$a, [string]$b) { [string]::Equals($a, $b, $pathComparison) }

function Test-InsidePath([string]$inner, [string]$outer) {
    $prefix = $outer.TrimEnd('\', '/') + [System.IO.Path]::DirectorySeparatorChar
    return $inner.StartsWith($prefix, $pathComparison)
}

# The machine's own folders, which no recorded folder may be, or hold: the Windows and system
# folders, Program Files, the user's profile with its application data and start menu, and the
# folders that hold every user's profile.
function Get-SystemFolders {
    $folders = New-Object System.Collections.Generic.List[string]
    $names = "Windows", "System", "SystemX86", "ProgramFiles", "ProgramFilesX86", "CommonProgramFiles",
    "UserProfile", "ApplicationData", "LocalApplicationData", "CommonApplicationData",
    "StartMenu", "Programs", "CommonStartMenu", "CommonPrograms"
    foreach ($name in $names) {
        try { $folders.Add([Environment]::GetFolderPath($name)) } catch { }
    }
    foreach ($name in "SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432",
        "USERPROFILE", "PUBLIC", "ALLUSERSPROFILE", "ProgramData") {
        $folders.Add([Environment]::GetEnvironmentVariable($name))
    }
    $result = New-Object System.Collections.Generic.List[string]
    foreach ($folder in $folders) {
        if (-not [string]::IsNullOrWhiteSpace($folder) -and (Test-AbsolutePath $folder)) {
            try { $result.Add((Get-NormalPath $folder)) } catch { }
        }
    }
    return $result.ToArray()
}

# The folders that hold the user profiles: the one Windows records, and the one the current
# profile lives in.
function Get-ProfilesFolders {
    $folders = New-Object System.Collections.Generic.List[string]
    try {
        $list = Get-ItemProperty -Path "HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList" -Name "ProfilesDirectory" -ErrorAction SilentlyContinue
        if ($list -and $list.ProfilesDirectory) { $folders.Add([Environment]::ExpandEnvironmentVariables($list.ProfilesDirectory)) }
    } catch { }
    foreach ($userProfile in [Environment]::GetFolderPath("UserProfile"), $env:USERPROFILE) {
        if (-not [string]::IsNullOrWhiteSpace($userProfile) -and (Test-AbsolutePath $userProfile)) {
            try { $folders.Add([System.IO.Path]::GetDirectoryName((Get-NormalPath $userProfile))) } catch { }
        }
    }
    $result = New-Object System.Collections.Generic.List[string]
    foreach ($folder in $folders) {
        if (-not [string]::IsNullOrWhiteSpace($folder) -and (Test-AbsolutePath $folder)) {
            try { $result.Add((Get-NormalPath $folder)) } catch { }
        }
    }
    return $result.ToArray()
}

# Why a recorded folder must not be removed, or nothing when it may be.
function Get-RefusalReason([string]$path) {
    if (-not (Test-AbsolutePath $path)) { return "not an absolute path" }
    $full = Get-NormalPath $path
    if (Test-SamePath $full ([System.IO.Path]::GetPathRoot($full))) { return "a drive root" }
    foreach ($profiles in Get-ProfilesFolders) {
        if (Test-SamePath $full $profiles) { return "the folder of the user profiles" }
        if (Test-SamePath ([System.IO.Path]::GetDirectoryName($full)) $profiles) { return "a user profile" }
    }
    foreach ($system in Get-SystemFolders) {
        if (Test-SamePath $full $system) { return "a folder of the system" }
        if (Test-InsidePath $system $full) { return "it holds the system folder $system" }
    }
    return $null
}

# Removes a file, a link or a folder with everything in it. A link (junction, symbolic link or
# any other reparse point) is removed as the link itself and never entered, so a link planted
# inside cannot make this remove anything outside. Failures are reported once, where they happen;
# the folders above a failure stay and say nothing more. The walk keeps its own stack: folders
# can nest deeper than the call depth PowerShell allows.
function Remove-Tree([System.IO.FileSystemInfo]$top) {
    $stack = New-Object System.Collections.Stack
    $stack.Push(@{ Entry = $top; Expanded = $false; Failed = $false; Parent = $null })
    while ($stack.Count -gt 0) {
        $frame = $stack.Peek()
        $entry = $frame.Entry
        # Attributes as they are now, not as they were when the parent was listed: a folder
        # swapped for a link in between must still be taken for a link.
        if (-not $frame.Expanded) { $entry.Refresh() }
        $isLink = ($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
        $isFolder = $entry -is [System.IO.DirectoryInfo]
        if ($isFolder -and -not $isLink -and -not $frame.Expanded) {
            $frame.Expanded = $true
            try {
                Clear-ReadOnly $entry
                foreach ($child in $entry.GetFileSystemInfos()) {
                    $stack.Push(@{ Entry = $child; Expanded = $false; Failed = $false; Parent = $frame })
                }
            } catch {
                Write-Error -ErrorRecord $_
                $frame.Failed = $true
            }
            continue
        }
        [void]$stack.Pop()
        if (-not $frame.Failed) {
            try {
                if ($isFolder) {
                    # Not recursive: removes a junction or link itself, and a folder only when
                    # it is empty.
                    [System.IO.Directory]::Delete($entry.FullName, $false)
                } else {
                    if (-not $isLink) { Clear-ReadOnly $entry }
                    [System.IO.File]::Delete($entry.FullName)
                }
            } catch {
                Write-Error -ErrorRecord $_
                $frame.Failed = $true
            }
        }
        if ($frame.Failed -and $frame.Parent) { $frame.Parent.Failed = $true }
    }
}

# Read-only items cannot be deleted. Never called on a link, where it could change the target.
function Clear-ReadOnly([System.IO.FileSystemInfo]$entry) {
    $readOnly = [System.IO.FileAttributes]::ReadOnly
    if (($entry.Attributes -band $readOnly) -ne 0) { $entry.Attributes = $entry.Attributes -band -bnot $readOnly }
}

# Removes a recorded folder with everything in it, unless it is one that no uninstall may remove.
function Remove-Folder([string]$path) {
    Write-Verbose "Removing $path"
    $reason = Get-RefusalReason $path
    if ($reason) {
        Write-Error -Message "Refusing to remove '$path': $reason." -Category InvalidArgument
        return
    }
    $full = Get-NormalPath $path
    if ([System.IO.Directory]::Exists($full)) {
        $entry = New-Object System.IO.DirectoryInfo -ArgumentList $full
    } elseif ([System.IO.File]::Exists($full)) {
        $entry = New-Object System.IO.FileInfo -ArgumentList $full
    } else {
        Write-Error -Message "Cannot find path '$path' because it does not exist." -Category ObjectNotFound
        return
    }
    Remove-Tree $entry
}

# Removes a registry key with everything in it. A key that is already gone is what we want; any
# other failure is reported.
function Remove-RegistryKey([string]$key) {
    try {
        Remove-Item -Path $key -Recurse -Force -ErrorAction Stop
    } catch {
        if ($_.CategoryInfo.Category -ne [System.Management.Automation.ErrorCategory]::ObjectNotFound) {
            Write-Error -ErrorRecord $_
        }
    }
}

if (-not $noPrompt) {
    Write-Host -NoNewline "Uninstalling Corvane tools and .NET agent. Press <ENTER> to continue; close or <CTRL-C> to abort..."
    Read-Host | Out-Null
}

if (-not [string]::IsNullOrWhiteSpace($startMenuEntries)) {
    Invoke-Step { Remove-Folder $startMenuEntries }
}
Invoke-Step { Remove-Folder $installDirectory }
Invoke-Step { Remove-Folder $homeDirectory }

Invoke-Step { & "C:\corvaneDotNetAgent\UninstallDotnetAgent.ps1" }

try { Remove-Item -Path "HKLM:\SOFTWARE\Corvane" -Recurse -Force -ErrorAction SilentlyContinue } catch { }
# The entry of Settings > Apps that the installer adds.
Invoke-Step { Remove-RegistryKey "HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Corvane" }

if (-not $noPrompt) {
    Write-Host -NoNewline "All done. Press <ENTER> to continue..."
    Read-Host | Out-Null
}
