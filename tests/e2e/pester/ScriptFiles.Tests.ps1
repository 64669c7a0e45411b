# The two scripts as files: the bytes that travel inside the installer, their help and their
# parameter declarations, and syntax that Windows PowerShell 5.1 also accepts.

BeforeDiscovery {
    $scriptCases = @(
        @{ file = "install.ps1"; verb = "Installs" }
        @{ file = "uninstall.ps1"; verb = "Uninstalls" }
    )
}

BeforeAll {
    . (Join-Path $PSScriptRoot "TestSupport.ps1")

    function Get-ScriptAst([string]$file) {
        $tokens = $null; $errors = $null
        $ast = [System.Management.Automation.Language.Parser]::ParseFile((Join-Path $ScriptsDir $file), [ref]$tokens, [ref]$errors)
        $errors | Should -BeNullOrEmpty
        return @{ Ast = $ast; Tokens = $tokens }
    }
}

Describe "<file>" -ForEach $scriptCases {
    BeforeAll {
        $bytes = [System.IO.File]::ReadAllBytes((Join-Path $ScriptsDir $file))
        $parsed = Get-ScriptAst $file
    }

    It "is plain ASCII with LF line endings, no byte-order mark, starting with a help block" {
        $bytes.Length | Should -BeGreaterThan 0
        @($bytes | Where-Object { $_ -gt 0x7E -or ($_ -lt 0x20 -and $_ -ne 0x0A) }) | Should -BeNullOrEmpty
        [Text.Encoding]::ASCII.GetString($bytes, 0, 2) | Should -BeExactly "<#"
        $bytes[-1] | Should -Be 0x0A
    }

    It "has help with an empty synopsis, a description of what it does and a web link" {
        $help = $parsed.Ast.GetHelpContent()
        $help | Should -Not -BeNullOrEmpty
        $help.Synopsis.Trim() | Should -BeExactly ""
        $help.Description | Should -Match "^$verb the Corvane tools, that is cv and the \.NET agent"
        $help.Links.Count | Should -Be 1
        $help.Links[0].Trim() | Should -Match "^https?://\S+$"
    }

    It "uses no syntax that Windows PowerShell 5.1 lacks" {
        $newer = "QuestionQuestion", "QuestionQuestionEquals", "QuestionDot", "QuestionLBracket", "AndAnd", "OrOr", "QuestionMark"
        @($parsed.Tokens | Where-Object { $newer -contains $_.Kind }) | Should -BeNullOrEmpty
        @($parsed.Ast.FindAll({ $args[0] -is [System.Management.Automation.Language.TernaryExpressionAst] }, $true)) |
            Should -BeNullOrEmpty
        @($parsed.Ast.FindAll({ $args[0] -is [System.Management.Automation.Language.PipelineChainAst] }, $true)) |
            Should -BeNullOrEmpty
    }
}

Describe "script parameters" {
    It "<file> declares <names> in order, validating <validated>" -ForEach @(
        @{ file = "install.ps1"; names = "installDirectory startMenuEntries homeDirectory"; validated = "installDirectory homeDirectory" }
        @{ file = "uninstall.ps1"; names = "installDirectory startMenuEntries homeDirectory noPrompt"; validated = "installDirectory homeDirectory" }
    ) {
        $parameters = (Get-ScriptAst $file).Ast.ParamBlock.Parameters
        ($parameters | ForEach-Object { $_.Name.VariablePath.UserPath }) -join " " | Should -BeExactly $names
        $withValidation = $parameters | Where-Object {
            $_.Attributes.TypeName.Name -contains "ValidateNotNullOrEmpty"
        } | ForEach-Object { $_.Name.VariablePath.UserPath }
        $withValidation -join " " | Should -BeExactly $validated
        # Strings, except the uninstall script's switch.
        foreach ($p in $parameters) {
            $expected = if ($p.Name.VariablePath.UserPath -eq "noPrompt") { "switch" } else { "string" }
            $p.StaticType.Name | Should -Be ([type]$expected).Name
        }
    }

    It "install.ps1 explains its parameters" {
        $help = Get-Help $InstallScript -Full
        $texts = @{}
        foreach ($p in $help.parameters.parameter) { $texts[$p.name] = ($p.description | Out-String).Trim() }
        $texts["installDirectory"] | Should -BeExactly "Where to install programs to."
        $texts["startMenuEntries"] | Should -BeExactly "Where to install start menu entries to. If unset none will be installed."
        $texts["homeDirectory"] | Should -BeExactly "Where the Corvane home directory is. Needs to be writable."
    }
}
