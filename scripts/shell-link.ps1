# Read-ShellLink: what a shortcut (.lnk) file says, read from its bytes. Dot-source this file.
# Used by scripts/show-installation.ps1 and the Pester tests: Wine's shell objects cannot read a
# shortcut back.

# Reads the target, arguments and icon of a shell link file (the published Shell Link format):
# the header, the target's ID list (skipped), the link info with the local base path, then the
# counted strings in their fixed order.
function Read-ShellLink([string]$path) {
    $bytes = [System.IO.File]::ReadAllBytes($path)
    $flags = [BitConverter]::ToUInt32($bytes, 0x14)
    $unicode = ($flags -band 0x80) -ne 0
    $at = 0x4C
    if ($flags -band 0x01) { $at += 2 + [BitConverter]::ToUInt16($bytes, $at) }
    $target = ""
    if ($flags -band 0x02) {
        $info = $at
        $baseAt = $info + [BitConverter]::ToUInt32($bytes, $info + 16)
        $suffixAt = $info + [BitConverter]::ToUInt32($bytes, $info + 24)
        $ansi = { param($from) $end = [Array]::IndexOf($bytes, [byte]0, $from); [Text.Encoding]::Default.GetString($bytes, $from, $end - $from) }
        $target = (& $ansi $baseAt) + (& $ansi $suffixAt)
        $at += [BitConverter]::ToUInt32($bytes, $info)
    }
    # Wine counts a terminating NUL into each string; Windows does not.
    $strings = @{}
    foreach ($bit in 0x04, 0x08, 0x10, 0x20, 0x40) {
        if (-not ($flags -band $bit)) { continue }
        $count = [BitConverter]::ToUInt16($bytes, $at)
        $at += 2
        if ($unicode) {
            $strings[$bit] = [Text.Encoding]::Unicode.GetString($bytes, $at, 2 * $count); $at += 2 * $count
        } else {
            $strings[$bit] = [Text.Encoding]::Default.GetString($bytes, $at, $count); $at += $count
        }
    }
    foreach ($bit in @($strings.Keys)) { $strings[$bit] = $strings[$bit].TrimEnd([char]0) }
    $icon = if ($strings.ContainsKey(0x40)) { "$($strings[0x40]),$([BitConverter]::ToInt32($bytes, 0x38))" } else { "" }
    [pscustomobject]@{
        FullName = $path; TargetPath = $target; Arguments = "$($strings[0x20])"; IconLocation = $icon
        RunAsAdministrator = ($flags -band 0x2000) -ne 0
    }
}
