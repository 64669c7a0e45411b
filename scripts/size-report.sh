#!/usr/bin/env bash
# Prints what installer.exe is made of and fails when the installer's own part, the file minus
# the compressed payload it carries (cv.exe and the two scripts), is larger than the limit.
#
#   bash scripts/size-report.sh [--limit BYTES] [DIR|EXE]
#
# DIR is a Windows build folder (default build/windows); installer.exe is looked up inside it.
# The limit defaults to 3000000 bytes. Sizes are bytes in the file: each section as stored
# (SizeOfRawData), the headers, and the Authenticode signature if there is one. The payload is
# measured in the linked image, from the symbols that delimit each embedded file
# (corvane_asset_<name>_data .. _end), read from installer.exe.debug beside the executable (or
# from the executable itself when it is not stripped). Needs the mingw-w64 binutils.
# Exits 0 within the limit, 1 above it, 2 when the executable cannot be measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nm=x86_64-w64-mingw32-nm

limit=3000000
where=""
while [ $# -gt 0 ]; do
  case "$1" in
    --limit) limit=${2:?--limit needs a number of bytes}; shift 2 ;;
    -*) echo "usage: $0 [--limit BYTES] [DIR|EXE]" >&2; exit 2 ;;
    *) where=$1; shift ;;
  esac
done
where=${where:-$root/build/windows}

die() { echo "size-report: $*" >&2; exit 2; }

if [ -f "$where" ]; then
  exe=$where
elif [ -f "$where/src/installer/installer.exe" ]; then
  exe=$where/src/installer/installer.exe
else
  die "no installer.exe in $where (build the windows preset first)"
fi

# le OFFSET BYTES: the unsigned little-endian integer of 2 or 4 bytes at OFFSET of the executable.
le() { od -An -t "u$2" -j "$1" -N "$2" --endian=little "$exe" | tr -d ' '; }
# grouped N: N with thousands separators.
grouped() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }

file_size=$(stat -c %s "$exe")
[ "$(od -An -c -N2 "$exe" | tr -d ' ')" = MZ ] || die "$exe is not a Windows executable"
pe=$(le 60 4)
[ "$(od -An -c -j "$pe" -N4 "$exe" | tr -d ' ')" = 'PE\0\0' ] || die "$exe has no PE header"
sections=$(le $((pe + 6)) 2)
optional=$((pe + 24))
[ "$(le "$optional" 2)" = 523 ] || die "$exe is not a 64-bit (PE32+) executable"
headers=$(le $((optional + 60)) 4)
# Data directory 4 (certificate table): file offset and size of the signature.
signature=$(le $((optional + 112 + 4 * 8 + 4)) 4)

# The COFF symbol table and its string table follow the sections in an executable that is not
# stripped; the string table also holds section names longer than 8 characters (/OFFSET).
symbol_table=$(le $((pe + 12)) 4)
string_table=0 symbol_bytes=0
if [ "$symbol_table" -gt 0 ]; then
  string_table=$((symbol_table + 18 * $(le $((pe + 16)) 4)))
  symbol_bytes=$((string_table - symbol_table + $(le "$string_table" 4)))
fi
section_name() {
  local name
  name=$(dd if="$exe" bs=1 skip="$1" count=8 2>/dev/null | tr -d '\0')
  if [[ "$name" =~ ^/[0-9]+$ ]] && [ "$string_table" -gt 0 ]; then
    name=$(dd if="$exe" bs=1 skip=$((string_table + ${name#/})) count=64 2>/dev/null |
      tr '\0' '\n' | head -n 1)
  fi
  echo "$name"
}

code=0 rdata=0 unwind=0 resources=0 debug=$symbol_bytes other=$headers other_names="headers"
section_end=$headers
table=$((optional + $(le $((pe + 20)) 2)))
for ((i = 0; i < sections; i++)); do
  entry=$((table + 40 * i))
  name=$(section_name "$entry")
  raw=$(le $((entry + 16)) 4)
  start=$(le $((entry + 20)) 4)
  [ "$raw" -gt 0 ] && [ $((start + raw)) -gt "$section_end" ] && section_end=$((start + raw))
  case "$name" in
    .text) code=$((code + raw)) ;;
    .rdata) rdata=$((rdata + raw)) ;;
    .pdata | .xdata) unwind=$((unwind + raw)) ;;
    .rsrc) resources=$((resources + raw)) ;;
    .debug_* | .gnu_debuglink) debug=$((debug + raw)) ;;
    *) other=$((other + raw)); [ "$raw" -gt 0 ] && other_names+=" $name" ;;
  esac
done
# Whatever follows the sections besides the symbol tables and the signature (its alignment).
trailing=$((file_size - section_end - symbol_bytes - signature))
[ "$trailing" -ge 0 ] || die "$exe: sections, symbols and signature overrun the file"
other=$((other + trailing))

symbols_from=$exe.debug
[ -f "$symbols_from" ] || symbols_from=$exe
declare -A asset_start asset_end
while read -r address _ symbol; do
  case "$symbol" in
    corvane_asset_*_data) asset_start[${symbol%_data}]=$((16#$address)) ;;
    corvane_asset_*_end) asset_end[${symbol%_end}]=$((16#$address)) ;;
  esac
done < <("$nm" "$symbols_from" 2>/dev/null | grep -E ' corvane_asset_[A-Za-z0-9_]+_(data|end)$' || true)
payload=0 files=0
for name in "${!asset_start[@]}"; do
  [ -n "${asset_end[$name]:-}" ] || die "$symbols_from: ${name}_data without ${name}_end"
  payload=$((payload + asset_end[$name] - asset_start[$name]))
  files=$((files + 1))
done
[ "$files" -gt 0 ] || die "no embedded payload symbols (corvane_asset_*_data, _end) in $symbols_from"
[ "$payload" -le "$rdata" ] || die "the payload ($payload bytes) does not fit in .rdata ($rdata bytes)"
overhead=$((file_size - payload))

row() { printf '  %-31s %11s  %s\n' "$1" "$(grouped "$2")" "${3:-}"; }
printf '%-33s %11s  %s\n' "installer.exe" "$(grouped "$file_size")" "$exe"
row "code (.text)" "$code"
row "read-only data (.rdata)" $((rdata - payload)) "without the payload"
row "unwind tables (.pdata .xdata)" "$unwind"
row "resources (.rsrc)" "$resources" "manifest, icon group"
row "symbols, debug information" "$debug" "in installer.exe.debug when stripped"
row "other" "$other" "$other_names"
row "signature" "$signature"
row "payload" "$payload" "$files compressed files"
echo "installer overhead (installer.exe minus the payload): $(grouped "$overhead") bytes;" \
  "limit $(grouped "$limit")"
if [ "$overhead" -gt "$limit" ]; then
  echo "size-report: FAIL: the overhead, $(grouped "$overhead") bytes, is above the limit of" \
    "$(grouped "$limit") bytes" >&2
  exit 1
fi
