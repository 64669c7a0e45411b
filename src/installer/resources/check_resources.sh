#!/usr/bin/env bash
# Checks a built Windows installer.exe from the outside, as Windows will see it.
#
#   check_resources.sh resources DIR|EXE   manifest and icon group
#   check_resources.sh imports DIR|EXE     no DLL needed beyond the system's own
#   check_resources.sh selftest            the checks above reject faulty executables
#
# DIR is a Windows build folder; installer.exe is looked up inside it. Needs icoutils (wrestool,
# icotool) and the mingw-w64 binutils, and for the selftest perl with Compress::Zlib. Exits 0 when
# every check passes, 1 with a message per failed check otherwise.
set -euo pipefail

readonly expected_icon_sizes="16 32 36 48 57 60 70 72 76 96 114 120 144 150 152 180 192 256"
# DLLs that every Windows installation has in System32. Anything else (libstdc++-6.dll,
# libwinpthread-1.dll, zlib1.dll, ...) would have to sit beside installer.exe.
readonly system_dlls="kernel32 msvcrt advapi32 shell32 user32 userenv ole32 oleaut32 shlwapi
ws2_32 bcrypt ntdll gdi32 comdlg32 version secur32 crypt32 rpcrt4 psapi dbghelp ucrtbase"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# find_installer DIR|EXE: prints the path of installer.exe.
find_installer() {
  local where=$1 found
  if [ -f "$where" ]; then
    echo "$where"
    return
  fi
  for found in "$where/installer.exe" "$where/src/installer/installer.exe"; do
    [ -f "$found" ] && { echo "$found"; return; }
  done
  found=$(find "$where" -maxdepth 4 -name installer.exe -type f 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    echo "no installer.exe under $where (build the windows preset first)" >&2
    exit 1
  fi
  echo "$found"
}

# attribute ELEMENT NAME XML: prints the values of attribute NAME on every ELEMENT in XML.
attribute() {
  tr '\n\r\t' '   ' <<<"$3" | grep -oE "<$1[[:space:]][^>]*>" |
    grep -oE "[[:space:]]$2=(\"[^\"]*\"|'[^']*')" | sed -E "s/^[[:space:]]$2=.(.*).$/\1/" || true
}

check_manifest() {
  local exe=$1 listing manifest
  listing=$(wrestool -l --type=24 "$exe" 2>/dev/null || true)
  if [ "$(grep -c -- '--type=24' <<<"$listing")" != 1 ]; then
    fail "expected exactly one manifest resource, found: ${listing:-none}"
    return
  fi
  grep -q -- '--name=1 ' <<<"$listing" || fail "the manifest resource is not id 1: $listing"
  manifest=$(wrestool -x --raw --type=24 "$exe")
  [ "$(attribute assembly manifestVersion "$manifest")" = "1.0" ] ||
    fail "manifestVersion is not 1.0"
  [ "$(attribute assemblyIdentity version "$manifest")" = "1.0.0.0" ] ||
    fail "assemblyIdentity version is not 1.0.0.0"
  [ "$(tr '\n' ' ' <<<"$manifest" | grep -oE '<description>[^<]*</description>')" = \
    "<description>Corvane Installer</description>" ] || fail "description is not \"Corvane Installer\""
  [ "$(attribute requestedExecutionLevel level "$manifest")" = "requireAdministrator" ] ||
    fail "requestedExecutionLevel level is not requireAdministrator (exactly once)"
  [ "$(attribute requestedExecutionLevel uiAccess "$manifest")" = "false" ] ||
    fail "requestedExecutionLevel uiAccess is not false"
}

# le|be FILE OFFSET BYTES: the unsigned little- or big-endian integer of 1, 2 or 4 bytes at OFFSET.
le() { od -An -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }
be() { od -An -t "u$3" -j "$2" -N "$3" --endian=big "$1" | tr -d ' '; }

# image_format FILE: prints WIDTHxHEIGHTxBITS of one icon image, read from the image itself: the
# IHDR chunk of a PNG image, the BITMAPINFOHEADER of a bitmap (whose height counts the AND mask
# too). Prints nothing for anything else.
image_format() {
  local img=$1 colour bits
  if [ "$(od -An -tx1 -N8 "$img" | tr -d ' \n')" = 89504e470d0a1a0a ] &&
    [ "$(od -An -c -j12 -N4 "$img" | tr -d ' \n')" = IHDR ]; then
    # Bits per pixel: samples per pixel (by colour type) times bits per sample.
    case "$(le "$img" 25 1)" in
      0 | 3) colour=1 ;; 4) colour=2 ;; 2) colour=3 ;; 6) colour=4 ;; *) return 0 ;;
    esac
    bits=$((colour * $(le "$img" 24 1)))
    echo "$(be "$img" 16 4)x$(be "$img" 20 4)x$bits"
  elif [ "$(le "$img" 0 4)" = 40 ]; then
    echo "$(le "$img" 4 4)x$(($(le "$img" 8 4) / 2))x$(le "$img" 14 2)"
  fi
}

# The icon group as Windows reads it: the group directory (GRPICONDIR) picks an image by the size
# and depth it claims, then the image is decoded by its own header. Both must agree, and the
# images must be the expected ones.
check_icons() {
  local exe=$1 groups work count i entry dir_w dir_h dir_bits bytes id format sizes=""
  groups=$(wrestool -l --type=14 "$exe" 2>/dev/null | grep -c -- '--type=14' || true)
  if [ "$groups" != 1 ]; then
    fail "expected exactly one icon group, found $groups"
    return
  fi
  work=$(mktemp -d)
  wrestool -x --raw --type=14 "$exe" >"$work/group"
  count=$(le "$work/group" 4 2)
  for ((i = 0; i < count; i++)); do
    entry=$((6 + 14 * i))
    dir_w=$(le "$work/group" "$entry" 1)
    dir_h=$(le "$work/group" $((entry + 1)) 1)
    dir_bits=$(le "$work/group" $((entry + 6)) 2)
    bytes=$(le "$work/group" $((entry + 8)) 4)
    id=$(le "$work/group" $((entry + 12)) 2)
    # A directory width or height of 0 means 256.
    [ "$dir_w" = 0 ] && dir_w=256
    [ "$dir_h" = 0 ] && dir_h=256
    if ! wrestool -x --raw --type=3 --name="$id" "$exe" >"$work/image" 2>/dev/null ||
      [ ! -s "$work/image" ]; then
      fail "icon image $id of the group is missing"
      continue
    fi
    [ "$(stat -c %s "$work/image")" = "$bytes" ] ||
      fail "icon image $id has $(stat -c %s "$work/image") bytes, its group entry says $bytes"
    format=$(image_format "$work/image")
    if [ -z "$format" ]; then
      fail "icon image $id is neither a PNG nor a bitmap"
      continue
    fi
    # Tools may write 0 for the depth of a PNG image; any other value must be the real one.
    if [ "${format%x*}" != "${dir_w}x${dir_h}" ] ||
      { [ "$dir_bits" != 0 ] && [ "$dir_bits" != "${format##*x}" ]; }; then
      fail "icon image $id is $format, its group entry says ${dir_w}x${dir_h}x${dir_bits}"
    fi
    sizes+="$format "
  done
  rm -rf "$work"
  sizes=${sizes% }
  local want="" s
  for s in $expected_icon_sizes; do want+="${s}x${s}x32 "; done
  want=${want% }
  [ "$(tr ' ' '\n' <<<"$sizes" | sort -n | tr '\n' ' ' | sed 's/ $//')" = \
    "$(tr ' ' '\n' <<<"$want" | sort -n | tr '\n' ' ' | sed 's/ $//')" ] ||
    fail "icon images are [$sizes], expected [$want]"
}

check_imports() {
  local exe=$1 dll name
  local dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p')
  [ -n "$dlls" ] || fail "no imported DLLs listed; is $exe a PE executable?"
  for dll in $dlls; do
    name=$(tr '[:upper:]' '[:lower:]' <<<"${dll%.[dD][lL][lL]}")
    case " $(tr '\n' ' ' <<<"$system_dlls") " in
      *" $name "*) ;;
      *) case "$name" in api-ms-win-*) ;; *) fail "$exe needs $dll, which is not a system DLL" ;; esac ;;
    esac
  done
  echo "imports: $(tr '\n' ' ' <<<"$dlls")"
}

# png_into_icon SIZE WIDTH HEIGHT COLOUR_TYPE DIR_BITS IN.ico OUT.ico: copies IN.ico with its
# SIZE-pixel image replaced by a plain WIDTHxHEIGHT PNG of the given PNG colour type (2 RGB,
# 6 RGBA); the directory entry keeps saying SIZE pixels, of DIR_BITS bits.
png_into_icon() {
  perl -MCompress::Zlib -e '
    my ($size, $w, $h, $colour, $bits, $in, $out) = @ARGV;
    my $pixel = $colour == 6 ? "\x2b\x6c\xb0\xff" : "\x2b\x6c\xb0";
    sub chunk { my ($t, $d) = @_; pack("N", length $d) . $t . $d . pack("N", crc32($t . $d)) }
    my $png = "\x89PNG\r\n\x1a\n" . chunk("IHDR", pack("NNC5", $w, $h, 8, $colour, 0, 0, 0))
      . chunk("IDAT", compress(("\0" . $pixel x $w) x $h)) . chunk("IEND", "");
    open(my $f, "<:raw", $in) or die "$in: $!"; local $/; my $ico = <$f>; close $f;
    my $n = unpack("v", substr($ico, 4, 2));
    my (@dir, @data);
    for my $i (0 .. $n - 1) {
      my @e = unpack("C4v2V2", substr($ico, 6 + 16 * $i, 16));
      my $mine = ($e[0] || 256) == $size;
      push @data, $mine ? $png : substr($ico, $e[7], $e[6]);
      $e[5] = $bits if $mine;
      push @dir, [@e[0 .. 5]];
    }
    my $offset = 6 + 16 * $n;
    my $res = pack("v3", 0, 1, $n);
    for my $i (0 .. $n - 1) {
      $res .= pack("C4v2V2", @{$dir[$i]}, length $data[$i], $offset);
      $offset += length $data[$i];
    }
    open($f, ">:raw", $out) or die "$out: $!"; print $f $res, @data; close $f;
  ' "$@"
}

# selftest: builds small Windows executables with faulty resources and expects each to be rejected.
selftest() {
  local here work self
  here=$(cd "$(dirname "$0")" && pwd)
  self="$here/$(basename "$0")"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  printf 'int main(void) { return 0; }\n' >"$work/main.c"
  x86_64-w64-mingw32-gcc -O1 -c "$work/main.c" -o "$work/main.o"
  icotool -x -o "$work" "$here/corvane.ico"
  # An icon group that lacks the 57-pixel image, and one with a 24-bit image instead.
  icotool -c -o "$work/missing.ico" $(ls "$work"/corvane_*x32.png | grep -v _57x57)
  icotool -c -o "$work/depth24.ico" -b 24 "$work"/corvane_1_16x16x32.png \
    -b 32 $(ls "$work"/corvane_*x32.png | grep -v _1_16x16) 2>/dev/null
  # PNG images that Windows would decode differently from what the directory claims: an RGB image
  # (24-bit) as the 256-pixel one, and a 192x191 image as the 192-pixel one. A directory depth of
  # 0 for a 32-bit PNG image is what some tools write, and fine.
  png_into_icon 256 256 256 2 32 "$here/corvane.ico" "$work/png24.ico"
  png_into_icon 192 192 191 6 32 "$here/corvane.ico" "$work/pngheight.ico"
  png_into_icon 256 256 256 6 0 "$here/corvane.ico" "$work/pngdepth0.ico"
  cp "$here/installer.manifest" "$work/good.manifest"
  sed 's/requireAdministrator/asInvoker/' "$here/installer.manifest" >"$work/invoker.manifest"
  sed 's/Corvane Installer/Corvane Setup/' "$here/installer.manifest" >"$work/desc.manifest"

  # build NAME RC-TEXT [EXTRA-LINK-FLAGS]: links $work/NAME.exe with the given resources.
  build() {
    printf '%s\n' "$2" >"$work/$1.rc"
    x86_64-w64-mingw32-windres -I "$here" -I "$work" "$work/$1.rc" -O coff -o "$work/$1.res.o"
    x86_64-w64-mingw32-gcc "$work/main.o" "$work/$1.res.o" ${3:-} -o "$work/$1.exe"
  }
  build good '1 24 "good.manifest"
1 ICON "corvane.ico"' -static
  build invoker '1 24 "invoker.manifest"
1 ICON "corvane.ico"'
  build desc '1 24 "desc.manifest"
1 ICON "corvane.ico"'
  build nomanifest '1 ICON "corvane.ico"'
  build missing '1 24 "good.manifest"
1 ICON "missing.ico"'
  build depth24 '1 24 "good.manifest"
1 ICON "depth24.ico"'
  build png24 '1 24 "good.manifest"
1 ICON "png24.ico"'
  build pngheight '1 24 "good.manifest"
1 ICON "pngheight.ico"'
  build pngdepth0 '1 24 "good.manifest"
1 ICON "pngdepth0.ico"'
  build twogroups '1 24 "good.manifest"
1 ICON "corvane.ico"
2 ICON "missing.ico"'
  # A C++ program linked without -static needs libstdc++-6.dll beside it.
  printf '#include <iostream>\nint main() { std::cout << "x"; }\n' >"$work/dyn.cc"
  x86_64-w64-mingw32-g++-posix "$work/dyn.cc" -o "$work/dyn.exe"

  local bad=0 case
  expect() { # expect pass|fail MODE EXE
    local got=pass
    bash "$self" "$2" "$work/$3.exe" >"$work/$3.$2.log" 2>&1 || got=fail
    if [ "$got" != "$1" ]; then
      echo "FAIL: $2 check of $3.exe: expected $1, got $got" >&2
      bad=1
    else
      echo "ok: $2 check of $3.exe: $got $(grep -m1 FAIL "$work/$3.$2.log" || true)"
    fi
  }
  expect pass resources good
  expect pass imports good
  expect pass resources pngdepth0
  for case in invoker desc nomanifest missing depth24 png24 pngheight twogroups; do expect fail resources "$case"; done
  expect fail imports dyn
  return $bad
}

case "${1:-}" in
  resources)
    exe=$(find_installer "${2:?usage: $0 resources DIR|EXE}")
    check_manifest "$exe"
    check_icons "$exe"
    ;;
  imports)
    exe=$(find_installer "${2:?usage: $0 imports DIR|EXE}")
    check_imports "$exe"
    ;;
  selftest)
    selftest
    exit $?
    ;;
  *)
    echo "usage: $0 resources|imports DIR|EXE, or $0 selftest" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "$1: all checks passed for $exe"
