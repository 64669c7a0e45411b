# uninstall.ps1 against a fake registry holding an installation record, real folders to remove,
# and a stand-in for the .NET agent's uninstall script. Every call is recorded in order.

BeforeAll {
    . (Join-Path $PSScriptRoot "TestSupport.ps1")

    # A folder with a few files, one of them read-only and one hidden, as an install leaves them.
    function New-FilledFolder([string]$path) {
        & $RealNewItem -ItemType Directory -Path (Join-Path $path "sub") -Force | Out-Null
        Set-Content -LiteralPath (Join-Path $path "cv.exe") -Value "MZ"
        Set-Content -LiteralPath (Join-Path $path "sub/.hidden") -Value "h"
        $readOnly = Join-Path $path "read-only.txt"
        Set-Content -LiteralPath $readOnly -Value "r"
        (Get-Item -LiteralPath $readOnly).Attributes = "ReadOnly"
    }

    # The events a complete uninstall records between its prompts, in order.
    function Get-RemovalEvents {
        @("Remove-Item $startMenu", "Remove-Item $program", "Remove-Item $homeDir", "agent", "Remove-Item $CorvaneKey")
    }

    $firstPrompt = "Uninstalling Corvane tools and .NET agent. Press <ENTER> to continue; close or <CTRL-C> to abort..."
    $lastPrompt = "All done. Press <ENTER> to continue..."
}

AfterAll { Remove-StandIns }

Describe "uninstall.ps1" {
    BeforeEach {
        $fakes = New-Fakes
        Set-WindowsFakes -Agent
        $root = New-TestRoot
        $program = Join-Path $root "Program Files/Corvane"
        $startMenu = Join-Path $root "Start Menu/Programs/Corvane"
        $homeDir = Join-Path $root "profile/.corvane"
        foreach ($folder in $program, $startMenu, $homeDir) { New-FilledFolder $folder }
        Set-FakeRegistryValue "CVInstallDirectory" $program
        Set-FakeRegistryValue "CVHomeDirectory" $homeDir
        Set-FakeRegistryValue "CVStartMenuEntries" $startMenu
        Push-Location $root
    }
    AfterEach {
        Pop-Location
        Remove-TestRoot $root
    }

    It "with -noPrompt removes the recorded folders, runs the agent script and removes the key, in that order" {
        $out = & $UninstallScript -noPrompt *>&1

        $out | Should -BeNullOrEmpty
        @($fakes.Events) | Should -Be (Get-RemovalEvents)
        foreach ($folder in $program, $startMenu, $homeDir) { $folder | Should -Not -Exist }
        $fakes.Registry.ContainsKey($CorvaneKey) | Should -BeFalse
        Should -Invoke Read-Host -Times 0 -Exactly
    }

    It "waits at both prompts, the first before anything is removed" {
        & $UninstallScript *>&1 | Should -BeNullOrEmpty

        $expected = @("Write-Host $firstPrompt", "Read-Host") + (Get-RemovalEvents) + @("Write-Host $lastPrompt", "Read-Host")
        @($fakes.Events) | Should -Be $expected
        # The prompt text stays on the line where the answer is typed.
        Should -Invoke Write-Host -Times 2 -Exactly -ParameterFilter { $NoNewline }
    }

    It "removes nothing when aborted at the first prompt" {
        # Ctrl-C stops the pipeline; a terminating error out of Read-Host unwinds the same way
        # without stopping the test run itself.
        Mock Read-Host { throw "interrupted" }
        { & $UninstallScript } | Should -Throw "interrupted"
        foreach ($folder in $program, $startMenu, $homeDir) { $folder | Should -Exist }
        @($fakes.Registry[$CorvaneKey].Keys).Count | Should -Be 3
        Should -Invoke $AgentScript -Times 0 -Exactly
    }

    It "prefers folders given as parameters over the recorded ones" {
        $otherProgram = Join-Path $root "other program"
        $otherHome = Join-Path $root "other home"
        New-FilledFolder $otherProgram
        New-FilledFolder $otherHome
        & $UninstallScript $otherProgram "" $otherHome -noPrompt *>&1 | Should -BeNullOrEmpty

        $otherProgram | Should -Not -Exist
        $otherHome | Should -Not -Exist
        # An empty start menu parameter means none, even though the registry names one.
        foreach ($folder in $program, $startMenu, $homeDir) { $folder | Should -Exist }
        $fakes.Registry.ContainsKey($CorvaneKey) | Should -BeFalse
    }

    It "skips the start menu when no start menu folder is recorded" {
        $fakes.Registry[$CorvaneKey].Remove("CVStartMenuEntries")
        & $UninstallScript -noPrompt *>&1 | Should -BeNullOrEmpty

        $startMenu | Should -Exist
        @($fakes.Events) | Should -Be ((Get-RemovalEvents) | Select-Object -Skip 1)
        $program | Should -Not -Exist
    }

    It "goes on after a failing step: <name>" -ForEach @(
        @{ name = "program folder already gone"; break = { Remove-TestRoot $program }; errors = 1 }
        @{ name = "home folder already gone"; break = { Remove-TestRoot $homeDir }; errors = 1 }
        @{ name = "agent script fails"; break = { Mock $AgentScript { $fakes.Events.Add("agent"); throw "agent broke" } }; errors = 1 }
        @{ name = "agent script reports an error"; break = { Mock $AgentScript { $fakes.Events.Add("agent"); Write-Error "agent failed" } }; errors = 1 }
        @{ name = "registry key already gone"; break = { $fakes.Registry.Remove($CorvaneKey) }; errors = 0 }
    ) {
        # Recorded defaults are read as the script starts, so break things afterwards when they
        # are about the registry and before for files (the parameters are then given).
        . $break
        $out = & $UninstallScript $program $startMenu $homeDir -noPrompt *>&1

        @($out | Where-Object { $_ -is [System.Management.Automation.ErrorRecord] }).Count | Should -Be $errors
        @($fakes.Events) | Should -Be (Get-RemovalEvents)
        foreach ($folder in $program, $startMenu, $homeDir) { $folder | Should -Not -Exist }
        $fakes.Registry.ContainsKey($CorvaneKey) | Should -BeFalse
    }

    It "rejects an empty <param> before prompting or removing anything" -ForEach @(
        @{ param = "installDirectory" }
        @{ param = "homeDirectory" }
    ) {
        $arguments = @{ installDirectory = $program; startMenuEntries = $startMenu; homeDirectory = $homeDir }
        $arguments[$param] = ""
        { & $UninstallScript @arguments } | Should -Throw -ErrorId "ParameterArgumentValidationError*"

        $fakes.Events.Count | Should -Be 0
        foreach ($folder in $program, $startMenu, $homeDir) { $folder | Should -Exist }
    }

    It "removes only the named folder when its name holds wildcard characters" {
        $bracketed = Join-Path $root "Corvane[1]"
        $lookalike = Join-Path $root "Corvane1"
        New-FilledFolder $bracketed
        New-FilledFolder $lookalike
        & $UninstallScript $bracketed "" $homeDir -noPrompt *>&1 | Should -BeNullOrEmpty

        # Test-Path -LiteralPath: Should -Exist would read the brackets as a wildcard too.
        Test-Path -LiteralPath $bracketed | Should -BeFalse
        Test-Path -LiteralPath $lookalike | Should -BeTrue
    }
}

Describe "uninstall.ps1 without an installation record" {
    BeforeEach {
        $fakes = New-Fakes
        Set-WindowsFakes -Agent
        $root = New-TestRoot
        New-FilledFolder $root
        Push-Location $root
    }
    AfterEach {
        Pop-Location
        Remove-TestRoot $root
    }

    It "removes no folder, not even the current one, and still runs the agent script" {
        $out = & $UninstallScript -noPrompt *>&1

        # Both folder removals fail on the missing value, and the missing key is ignored.
        @($out | Where-Object { $_ -is [System.Management.Automation.ErrorRecord] }).Count | Should -Be 2
        $root | Should -Exist
        Join-Path $root "cv.exe" | Should -Exist
        $fakes.Events | Should -Contain "agent"
    }
}

Describe "uninstall.ps1 when the agent's uninstall script is missing" {
    BeforeEach {
        $fakes = New-Fakes
        Set-WindowsFakes
        Remove-AgentStandIn
        $root = New-TestRoot
        $program = Join-Path $root "Corvane"
        $homeDir = Join-Path $root ".corvane"
        New-FilledFolder $program
        New-FilledFolder $homeDir
        Set-FakeRegistryValue "CVInstallDirectory" $program
        Set-FakeRegistryValue "CVHomeDirectory" $homeDir
    }
    AfterEach { Remove-TestRoot $root }

    It "reports it and still removes the registry key" {
        $out = & $UninstallScript -noPrompt *>&1

        $errors = @($out | Where-Object { $_ -is [System.Management.Automation.ErrorRecord] })
        $errors.Count | Should -Be 1
        "$errors" | Should -BeLike "*UninstallDotnetAgent.ps1*"
        $program | Should -Not -Exist
        $homeDir | Should -Not -Exist
        $fakes.Registry.ContainsKey($CorvaneKey) | Should -BeFalse
    }
}
