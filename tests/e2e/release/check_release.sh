#!/usr/bin/env bash
# Checks the release form of the Windows installer of a Windows build folder DIR:
#
#   check_release.sh debug-file DIR   installer.exe is stripped and unsigned (the default build);
#                                     installer.exe.debug beside it symbolises its addresses
#   check_release.sh signing DIR      a build configured with CORVANE_SIGN_PFX signs installer.exe
#                                     with Authenticode after stripping it; the signed file passes
#                                     osslsigncode verify against its CA, the resources and
#                                     imports checks, and runs under Wine
#   check_release.sh size DIR         scripts/size-report.sh measures the payload right and fails
#                                     above its limit
#
# The signing check configures (does not build) a second folder of this source tree with the
# windows preset and signing on, takes the post-link commands of installer.exe from it and runs
# them on a copy of DIR's installer.exe, which DIR's own link and split steps made. It makes a
# throwaway CA and code-signing certificate with openssl each time. Needs the mingw-w64 binutils,
# osslsigncode, openssl, cmake, ninja and Wine. Exits 0 when every check passes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
binutils=x86_64-w64-mingw32-
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

work=$(mktemp -d)
wine_prefix=""
cleanup() {
  if [ -n "$wine_prefix" ]; then
    WINEPREFIX=$wine_prefix "$wineserver" -k 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# le FILE OFFSET BYTES: the unsigned little-endian integer of 2 or 4 bytes at OFFSET of FILE.
le() { od -An -t "u$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }
# pe_field FILE NAME: checksum or certificate table size (data directory 4) of a PE32+ file.
pe_field() {
  local pe
  pe=$(le "$1" 60 4)
  case "$2" in
    checksum) le "$1" $((pe + 24 + 64)) 4 ;;
    certificates) le "$1" $((pe + 24 + 112 + 4 * 8 + 4)) 4 ;;
  esac
}
# crc32 FILE: the CRC-32 of FILE (the one .gnu_debuglink records), from gzip's trailer.
crc32() { gzip -c <"$1" | tail -c 8 | od -An -tu4 -N4 --endian=little | tr -d ' '; }

installer_of() {
  local exe="$1/src/installer/installer.exe"
  [ -f "$exe" ] || { echo "no $exe (build the windows preset first)" >&2; exit 1; }
  echo "$exe"
}

debug_file() {
  local exe debug link name crc main line
  exe=$(installer_of "$1")
  debug="$exe.debug"
  [ "$(pe_field "$exe" certificates)" = 0 ] && ok "the default build is not signed" ||
    fail "$exe carries a signature, but the build was not asked to sign"
  if "${binutils}objdump" -h "$exe" | grep -qE ' \.debug_'; then
    fail "$exe still has debug sections"
  else
    ok "no debug sections in installer.exe"
  fi
  if [ -n "$("${binutils}nm" "$exe" 2>/dev/null)" ]; then
    fail "$exe still has symbols"
  else
    ok "no symbols in installer.exe"
  fi
  [ -f "$debug" ] || { fail "no $debug"; return; }
  # .gnu_debuglink: the file name, NUL-padded to 4 bytes, then the CRC-32 of the debug file.
  link="$work/debuglink"
  if ! "${binutils}objcopy" --dump-section .gnu_debuglink="$link" "$exe" "$work/copy.exe" 2>/dev/null; then
    fail "$exe has no .gnu_debuglink section"
    return
  fi
  name=$(tr '\0' '\n' <"$link" | head -n 1)
  crc=$(le "$link" $(($(stat -c %s "$link") - 4)) 4)
  [ "$name" = installer.exe.debug ] && ok ".gnu_debuglink names installer.exe.debug" ||
    fail ".gnu_debuglink names '$name', not installer.exe.debug"
  [ "$crc" = "$(crc32 "$debug")" ] && ok ".gnu_debuglink CRC matches installer.exe.debug" ||
    fail ".gnu_debuglink CRC $crc does not match installer.exe.debug ($(crc32 "$debug"))"
  # The debug file describes this very image: same code at the same address.
  [ "$("${binutils}objdump" -h "$exe" | awk '$2 == ".text" { print $3, $4 }')" = \
    "$("${binutils}objdump" -h "$debug" | awk '$2 == ".text" { print $3, $4 }')" ] &&
    ok ".text has the same address and size in both files" ||
    fail ".text differs between installer.exe and installer.exe.debug"
  # A crash address is symbolised to its source line: main's address maps to main.cc.
  main=$("${binutils}nm" "$debug" | awk '$2 == "T" && $3 == "main" { print $1 }')
  if [ -z "$main" ]; then
    fail "installer.exe.debug has no symbol main"
    return
  fi
  line=$("${binutils}addr2line" -f -e "$debug" "0x$main" | tr '\n' ' ')
  [[ "$line" =~ ^main\ .*/src/installer/main\.cc:[0-9]+ ]] &&
    ok "addr2line with installer.exe.debug: 0x$main is $line" ||
    fail "addr2line with installer.exe.debug: 0x$main is '$line', expected main in main.cc"
}

# make_signer DIR PASSWORD: a throwaway CA (DIR/ca.pem) and a code-signing certificate issued by it,
# with its key, in DIR/signer.pfx protected by PASSWORD; and an unrelated CA (DIR/other-ca.pem).
make_signer() {
  local dir=$1 password=$2
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvane Throwaway CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Corvane Test Signer" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" >"$dir/signer.ext"
  openssl x509 -req -days 2 -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>/dev/null
  PASSWORD=$password openssl pkcs12 -export -inkey "$dir/signer.key" -in "$dir/signer.pem" \
    -certfile "$dir/ca.pem" -passout env:PASSWORD -out "$dir/signer.pfx"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Unrelated CA" \
    -keyout "$dir/other-ca.key" -out "$dir/other-ca.pem" 2>/dev/null
}

# post_link_commands BUILD: the commands that follow the link of installer.exe in BUILD, one per
# line, each prefixed by its position in the link rule.
post_link_commands() {
  ninja -C "$1" -t commands src/installer/installer.exe | tail -n 1 | sed 's/ && /\n/g' |
    grep -n .
}

# step_with_folder COMMANDS N: command N of post_link_commands' output, with the change of folder
# that the build runs before it.
step_with_folder() {
  local cd_step
  cd_step=$(sed -n "$(($2 - 1))p" <<<"$1" | cut -d: -f2-)
  [[ "$cd_step" == "cd "* ]] || cd_step=:
  echo "$cd_step && $(sed -n "$2p" <<<"$1" | cut -d: -f2-)"
}

signing() {
  local dir=$1 exe deps token password scratch commands link_at split_at sign_at last sign_cmd
  local signed status
  exe=$(installer_of "$dir")
  deps=$(sed -n 's/^CORVANE_DEPS:PATH=//p' "$dir/CMakeCache.txt")
  # Blanks, quotes, a dollar sign and non-ASCII letters must reach osslsigncode unchanged. A build
  # file escapes them, so the search for a stored password looks for the random token in it.
  token=$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')
  password="corvane sign: \"quoted\" \$HOME ünïcode $token"
  make_signer "$work" "$password"

  # Configure a signing build; the password is in the environment, as for a real release.
  scratch="$work/build"
  if ! (cd "$root" && CORVANE_SIGN_PASSWORD=$password cmake --preset windows -B "$scratch" \
    -DBUILD_TESTING=OFF -DCORVANE_DEPS="$deps" -DCORVANE_SIGN_PFX="$work/signer.pfx" \
    >"$work/configure.log" 2>&1); then
    cat "$work/configure.log" >&2
    fail "configuring a signing build failed"
    return
  fi
  if grep -rqF -- "$token" "$scratch"; then
    fail "the signing password is stored in the build folder: $(grep -rlF -- "$token" "$scratch")"
  else
    ok "the password is nowhere in the configured build folder"
  fi
  commands=$(post_link_commands "$scratch")
  link_at=$(grep -m1 -E -- '-o src/installer/installer\.exe( |$)' <<<"$commands" | cut -d: -f1)
  split_at=$(grep -m1 -F 'release.sh split' <<<"$commands" | cut -d: -f1)
  sign_at=$(grep -m1 -F 'release.sh sign' <<<"$commands" | cut -d: -f1)
  last=$(grep -vE '^[0-9]+::?$' <<<"$commands" | tail -n 1 | cut -d: -f1)
  if [ -z "$link_at" ] || [ -z "$split_at" ] || [ -z "$sign_at" ] ||
    ! [ "$link_at" -lt "$split_at" ] || ! [ "$split_at" -lt "$sign_at" ] || [ "$sign_at" != "$last" ]; then
    fail "installer.exe is not linked, stripped, then signed last: $commands"
    return
  fi
  ok "the signing build links installer.exe, strips it, then signs it last"
  sign_cmd=$(step_with_folder "$commands" "$sign_at")

  # sign_copy: puts DIR's stripped installer.exe where the signing build links it and runs the
  # signing build's sign step on it; prints its exit status.
  signed="$scratch/src/installer/installer.exe"
  sign_copy() {
    mkdir -p "$(dirname "$signed")"
    cp "$exe" "$signed"
    bash -c "$sign_cmd" >"$work/sign.log" 2>&1 && echo 0 || echo $?
  }

  status=$(CORVANE_SIGN_PASSWORD=$password sign_copy)
  if [ "$status" != 0 ] || [ ! -f "$signed" ]; then
    cat "$work/sign.log" >&2
    fail "the sign step failed with status $status"
    return
  fi
  ok "the sign step signed installer.exe"
  cp "$signed" "$work/signed.exe"
  if osslsigncode verify -CAfile "$work/ca.pem" -in "$work/signed.exe" >"$work/verify.log" 2>&1 &&
    grep -q 'Subject: /CN=Corvane Test Signer' "$work/verify.log"; then
    ok "osslsigncode verify against the throwaway CA: signed by Corvane Test Signer"
  else
    cat "$work/verify.log" >&2
    fail "osslsigncode verify against the throwaway CA failed"
  fi
  grep -q 'Text description: Corvane Installer' "$work/verify.log" &&
    ok "the signature describes the program as Corvane Installer" ||
    fail "the signature does not describe the program as Corvane Installer"
  osslsigncode verify -CAfile "$work/other-ca.pem" -in "$work/signed.exe" >/dev/null 2>&1 &&
    fail "osslsigncode verify accepts the signature against an unrelated CA" ||
    ok "osslsigncode verify rejects the signature against an unrelated CA"
  osslsigncode verify -CAfile "$work/ca.pem" -in "$exe" >/dev/null 2>&1 &&
    fail "the default build's installer.exe verifies as signed" ||
    ok "the default build's installer.exe carries no signature"

  # Signing adds the certificate table and nothing else: without it, the signed file is the
  # default build's file again, apart from the PE checksum and the table's alignment padding.
  osslsigncode remove-signature -in "$work/signed.exe" -out "$work/unsigned.exe" >/dev/null 2>&1
  local size diffs
  size=$(stat -c %s "$exe")
  diffs=$({ cmp -l -n "$size" "$exe" "$work/unsigned.exe" || true; } | awk '{ print $1 - 1 }' | tr '\n' ' ')
  local pe
  pe=$(le "$exe" 60 4)
  local checksum_at=$((pe + 24 + 64)) allowed=1 d
  for d in $diffs; do
    [ "$d" -ge "$checksum_at" ] && [ "$d" -lt $((checksum_at + 4)) ] || allowed=0
  done
  if [ "$allowed" = 1 ] && [ -z "$(tail -c +$((size + 1)) "$work/unsigned.exe" | tr -d '\0')" ] &&
    [ $(($(stat -c %s "$work/unsigned.exe") - size)) -lt 8 ]; then
    ok "the signature is the only change signing makes"
  else
    fail "signing changed more than the signature (differing offsets: $diffs)"
  fi

  bash "$root/src/installer/resources/check_resources.sh" resources "$work/signed.exe" >"$work/res.log" 2>&1 &&
    ok "resources check of the signed installer.exe" ||
    { cat "$work/res.log" >&2; fail "resources check of the signed installer.exe"; }
  bash "$root/src/installer/resources/check_resources.sh" imports "$work/signed.exe" >"$work/imp.log" 2>&1 &&
    ok "imports check of the signed installer.exe" ||
    { cat "$work/imp.log" >&2; fail "imports check of the signed installer.exe"; }

  local version output
  version=$(sed -n 's/^CORVANE_VERSION:STRING=//p' "$dir/CMakeCache.txt")
  wine_prefix="$work/wine"
  mkdir -p "$wine_prefix"
  output=$(WINEPREFIX=$wine_prefix WINEDEBUG=-all "$wine" "$work/signed.exe" --version --no-prompt \
    2>"$work/wine.err" </dev/null) && status=0 || status=$?
  if [ "$status" = 0 ] && [[ "$output" =~ ^installer\ version\ ${version}\ \([0-9a-f]{40}\)$ ]]; then
    ok "the signed installer.exe runs under Wine: $output"
  else
    cat "$work/wine.err" >&2
    fail "the signed installer.exe under Wine: status $status, output '$output'"
  fi

  # A signing build that cannot sign fails and leaves no installer.exe that could pass for the
  # signed one.
  local case
  for case in no-password wrong-password no-timestamp-service; do
    case "$case" in
      no-password) status=$(unset CORVANE_SIGN_PASSWORD; sign_copy) ;;
      wrong-password) status=$(CORVANE_SIGN_PASSWORD="not $password" sign_copy) ;;
      no-timestamp-service)
        # A port of this machine that refuses connections.
        local port url
        for port in 9 19 39 49 59; do
          (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
        done
        url="http://127.0.0.1:$port/"
        cmake "$scratch" -DCORVANE_SIGN_TIMESTAMP_URL="$url" >/dev/null
        commands=$(post_link_commands "$scratch")
        sign_at=$(grep -m1 -F 'release.sh sign' <<<"$commands" | cut -d: -f1)
        sign_cmd=$(step_with_folder "$commands" "$sign_at")
        grep -qF "$url" <<<"$sign_cmd" ||
          fail "the time-stamping URL does not reach the sign step: $sign_cmd"
        status=$(CORVANE_SIGN_PASSWORD=$password sign_copy)
        ;;
    esac
    if [ "$status" != 0 ] && [ ! -e "$signed" ]; then
      ok "$case: the sign step fails (status $status) and removes installer.exe: $(tail -n 1 "$work/sign.log")"
    else
      cat "$work/sign.log" >&2
      fail "$case: the sign step ended with status $status, installer.exe $([ -e "$signed" ] && echo left || echo removed)"
    fi
  done
}

size() {
  local dir=$1 exe report overhead payload embedded status
  exe=$(installer_of "$dir")
  report=$(bash "$root/scripts/size-report.sh" --limit 999999999 "$dir")
  echo "$report"
  overhead=$(sed -nE 's/^installer overhead[^:]*: ([0-9,]+) bytes.*/\1/p' <<<"$report" | tr -d ,)
  payload=$(sed -nE 's/^  payload +([0-9,]+) .*/\1/p' <<<"$report" | tr -d ,)
  # The payload found in the image through its symbols is what the build compressed.
  embedded=$(cat "$dir"/src/installer/assets/*.gz | wc -c)
  [ "$payload" = "$embedded" ] && ok "payload $payload bytes, as the embedded .gz files" ||
    fail "payload $payload bytes, but the embedded .gz files have $embedded"
  [ "$overhead" = $(($(stat -c %s "$exe") - payload)) ] && ok "overhead is the file minus the payload" ||
    fail "overhead $overhead is not the file size minus the payload"
  # At the limit it passes; one byte below, it fails and says so.
  bash "$root/scripts/size-report.sh" --limit "$overhead" "$dir" >/dev/null 2>&1 &&
    ok "passes with the limit at the overhead" || fail "fails with the limit at the overhead"
  bash "$root/scripts/size-report.sh" --limit $((overhead - 1)) "$dir" >/dev/null 2>"$work/err" &&
    status=0 || status=$?
  [ "$status" = 1 ] && grep -q 'above the limit' "$work/err" &&
    ok "fails with status 1 one byte above the limit: $(cat "$work/err")" ||
    fail "with the limit one byte below the overhead: status $status, $(cat "$work/err")"
  bash "$root/scripts/size-report.sh" "$work/nowhere" >/dev/null 2>&1 && status=0 || status=$?
  [ "$status" = 2 ] && ok "an executable that is not there is an error (status 2)" ||
    fail "an executable that is not there gives status $status"
}

case "${1:-}" in
  debug-file) debug_file "${2:?usage: $0 debug-file DIR}" ;;
  signing) signing "${2:?usage: $0 signing DIR}" ;;
  size) size "${2:?usage: $0 size DIR}" ;;
  *) echo "usage: $0 debug-file|signing|size DIR" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
