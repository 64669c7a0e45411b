# Fakes for the Windows-only parts that install.ps1 and uninstall.ps1 touch: the HKLM registry
# drive, the WScript.Shell COM object and the .NET agent's uninstall script. Dot-source it in a
# BeforeAll block; Set-WindowsFakes then installs the mocks for one test.

$ScriptsDir = Join-Path $PSScriptRoot "../../../src/installer/scripts" | Resolve-Path | ForEach-Object Path
$InstallScript = Join-Path $ScriptsDir "install.ps1"
$UninstallScript = Join-Path $ScriptsDir "uninstall.ps1"
$CorvaneKey = "HKLM:\SOFTWARE\Corvane"
$AgentScript = "C:\corvaneDotNetAgent\UninstallDotnetAgent.ps1"
# Pester also answers module-qualified calls, so the real cmdlets are kept as command objects.
# Plain variables throughout: the mocks find them through the caller scopes.
$RealNewItem = Get-Command Microsoft.PowerShell.Management\New-Item -CommandType Cmdlet
$RealRemoveItem = Get-Command Microsoft.PowerShell.Management\Remove-Item -CommandType Cmdlet

# What the fake shortcut's Save writes: a shell link header (size 0x4C, link CLSID, link flags
# at 0x14 with a bit already set in byte 0x15 so that OR-ing can be told apart from assigning)
# followed by the shortcut's arguments, so the file is longer than the header.
function New-FakeLinkBytes([string]$arguments) {
    $header = [byte[]]::new(0x4C)
    $header[0] = 0x4C
    $clsid = [Guid]::new("00021401-0000-0000-C000-000000000046").ToByteArray()
    [Array]::Copy($clsid, 0, $header, 4, 16)
    $header[0x14] = 0x9B
    $header[0x15] = 0x01
    return [byte[]]($header + [Text.Encoding]::Unicode.GetBytes($arguments))
}

# A stand-in for the WScript.Shell object: CreateShortcut returns a recording shortcut whose Save
# writes New-FakeLinkBytes to its file and keeps a copy of the properties at the time of saving.
# Setting FailOn to a file name makes CreateShortcut throw for that file, as COM errors do.
function New-FakeWScriptShell {
    $shell = [pscustomobject]@{ Saved = [System.Collections.Generic.List[object]]::new(); FailOn = "" }
    $shell | Add-Member -MemberType ScriptMethod -Name CreateShortcut -Value {
        param([string]$path)
        if ($path -notlike "*.lnk") { throw "CreateShortcut: not a shortcut path: $path" }
        if ($this.FailOn -and (Split-Path -Leaf $path) -eq $this.FailOn) { throw "CreateShortcut: access denied: $path" }
        $link = [pscustomobject]@{ FullName = $path; TargetPath = ""; Arguments = ""; IconLocation = ""; Shell = $this }
        $link | Add-Member -MemberType ScriptMethod -Name Save -Value {
            $bytes = New-FakeLinkBytes $this.Arguments
            [System.IO.File]::WriteAllBytes($this.FullName, $bytes)
            $this.Shell.Saved.Add([pscustomobject]@{
                    FullName = $this.FullName; TargetPath = $this.TargetPath; Arguments = $this.Arguments
                    IconLocation = $this.IconLocation; Bytes = $bytes
                })
        }
        return $link
    }
    return $shell
}

# The fake registry: key path -> ordered map of value name -> @{ Value; Type }. It behaves like
# the registry provider where the scripts could go wrong: New-Item -Force on an existing key wipes
# its values, New-ItemProperty without -Force refuses to overwrite, a missing key or value is an
# error.
function Get-FakeValues { param([string]$key = $CorvaneKey) $fakes.Registry[$key] }

function Set-FakeRegistryValue([string]$name, [string]$value, [string]$type = "String") {
    if (-not $fakes.Registry.ContainsKey($CorvaneKey)) { $fakes.Registry[$CorvaneKey] = [ordered]@{} }
    $fakes.Registry[$CorvaneKey][$name] = @{ Value = $value; Type = $type }
}

# The path parameters are arrays; the scripts pass one path each, so "$Path" is that path.
function Test-RegistryPath($path) { "$path" -like "HKLM:*" }

# The state of the fakes for one test: assign it to $fakes in BeforeEach. The mocks find it by
# that name through the caller scopes, since $script: inside a mock would mean the script under
# test. Registry: see above; Events: the calls made, as text, in order; Shell: New-FakeWScriptShell.
function New-Fakes {
    @{
        Registry = @{}
        Events = [System.Collections.Generic.List[string]]::new()
        Shell = New-FakeWScriptShell
    }
}

# Installs the mocks for one test, over the state in $fakes.
# With -Agent, the agent's uninstall script exists (see Install-AgentStandIn) and is mocked too.
function Set-WindowsFakes([switch]$Agent) {
    Mock New-Item -ParameterFilter { Test-RegistryPath $Path } {
        $fakes.Events.Add("New-Item $Path")
        if ($fakes.Registry.ContainsKey("$Path") -and -not $Force) {
            Write-Error "A key at this path already exists."
            return
        }
        $fakes.Registry["$Path"] = [ordered]@{}
        [pscustomobject]@{ Name = $Path }
    }
    Mock New-ItemProperty -ParameterFilter { Test-RegistryPath $Path } {
        $fakes.Events.Add("New-ItemProperty $Name")
        $values = $fakes.Registry["$Path"]
        if ($null -eq $values) { Write-Error "Cannot find path '$Path' because it does not exist."; return }
        if ($values.Contains($Name) -and -not $Force) { Write-Error "The property already exists."; return }
        $type = if ($PropertyType) { "$PropertyType" } else { "String" }
        $values[$Name] = @{ Value = "$Value"; Type = $type }
        [pscustomobject]@{ $Name = "$Value" }
    }
    Mock Set-ItemProperty -ParameterFilter { Test-RegistryPath $Path } {
        $fakes.Events.Add("Set-ItemProperty $Name")
        $values = $fakes.Registry["$Path"]
        if ($null -eq $values) { Write-Error "Cannot find path '$Path' because it does not exist."; return }
        $type = if ($Type) { "$Type" } elseif ($values.Contains($Name)) { $values[$Name].Type } else { "String" }
        $values[$Name] = @{ Value = "$Value"; Type = $type }
    }
    Mock Get-ItemProperty -ParameterFilter { Test-RegistryPath $Path } {
        $values = $fakes.Registry["$Path"]
        if ($null -eq $values) { Write-Error "Cannot find path '$Path' because it does not exist."; return }
        if ($Name) {
            $found = [ordered]@{}
            foreach ($n in $Name) {
                if (-not $values.Contains($n)) { Write-Error "Property $n does not exist at path $Path."; return }
                $found[$n] = $values[$n].Value
            }
            return [pscustomobject]$found
        }
        $all = [ordered]@{}
        foreach ($n in $values.Keys) { $all[$n] = $values[$n].Value }
        [pscustomobject]$all
    }
    Mock Remove-Item -ParameterFilter { Test-RegistryPath $Path } {
        $fakes.Events.Add("Remove-Item $Path")
        if (-not $fakes.Registry.ContainsKey("$Path")) { Write-Error "Cannot find path '$Path' because it does not exist."; return }
        $fakes.Registry.Remove("$Path")
    }
    # Folder removal is real; the mock only records the order before passing the call on.
    Mock Remove-Item -ParameterFilter { -not (Test-RegistryPath $Path) } {
        $fakes.Events.Add("Remove-Item $LiteralPath$Path")
        if ($LiteralPath) {
            & $RealRemoveItem -LiteralPath $LiteralPath -Recurse:$Recurse -Force:$Force
        } else {
            & $RealRemoveItem -Path $Path -Recurse:$Recurse -Force:$Force
        }
    }
    Mock New-Object -ParameterFilter { $ComObject -eq "WScript.Shell" } {
        $fakes.Events.Add("New-Object WScript.Shell")
        $fakes.Shell
    }
    Mock Read-Host { $fakes.Events.Add("Read-Host"); "" }
    Mock Write-Host { $fakes.Events.Add("Write-Host $Object") }
    if ($Agent) {
        Install-AgentStandIn
        Mock $AgentScript { $fakes.Events.Add("agent") }
    }
}

# New-Object has no -ComObject outside Windows; a stand-in with that parameter lets the scripts'
# call bind so that the mock above can answer it. Every other use goes to the real cmdlet.
function Install-NewObjectStandIn {
    if ((Get-Command New-Object -CommandType Cmdlet).Parameters.ContainsKey("ComObject")) { return }
    function global:New-Object {
        [CmdletBinding(DefaultParameterSetName = "Net")]
        param(
            [Parameter(ParameterSetName = "Net", Mandatory = $true, Position = 0)][string]$TypeName,
            [Parameter(ParameterSetName = "Net", Position = 1)][object[]]$ArgumentList,
            [Parameter(ParameterSetName = "Com", Mandatory = $true, Position = 0)][string]$ComObject,
            [Parameter(ParameterSetName = "Com")][switch]$Strict,
            [hashtable]$Property
        )
        if ($PSCmdlet.ParameterSetName -eq "Com") { throw "COM object $ComObject is not available here" }
        Microsoft.PowerShell.Utility\New-Object @PSBoundParameters
    }
}

# The agent's uninstall script does not exist here; an alias of the same name takes its place
# (command lookup finds aliases before files) and can then be mocked per test.
function Install-AgentStandIn {
    function global:Invoke-AgentStandIn { throw "agent uninstall script stand-in was not mocked" }
    Set-Alias -Name $AgentScript -Value Invoke-AgentStandIn -Scope Global
}

# Makes the agent's script missing again, as on a machine where the agent is already gone.
function Remove-AgentStandIn {
    Remove-Item -LiteralPath "alias:$($AgentScript)" -Force -ErrorAction SilentlyContinue
}

function Remove-StandIns {
    Remove-Item -Path function:global:New-Object -ErrorAction SilentlyContinue
    Remove-Item -Path function:global:Invoke-AgentStandIn -ErrorAction SilentlyContinue
    Remove-AgentStandIn
}

# Removes a test's temporary folder with the real cmdlet.
function Remove-TestRoot([string]$root) {
    if ($root) { & $RealRemoveItem -LiteralPath $root -Recurse -Force }
}

# A fresh temporary folder for one test.
function New-TestRoot {
    $root = Join-Path ([System.IO.Path]::GetTempPath()) ("corvane-pester-" + [Guid]::NewGuid().ToString("N"))
    & $RealNewItem -ItemType Directory -Path $root | Out-Null
    return $root
}
