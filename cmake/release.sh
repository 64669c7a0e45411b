#!/usr/bin/env bash
# Post-link steps of a shipped executable (cmake/release.cmake runs them after the link):
#
#   release.sh split EXE OBJCOPY STRIP
#       Moves the symbols and debug sections of EXE into EXE.debug, strips EXE and names the
#       debug file in EXE's .gnu_debuglink section (with its checksum), so that a debugger or
#       addr2line beside EXE.debug can symbolise addresses of the shipped file.
#   release.sh sign EXE OSSLSIGNCODE PFX DESCRIPTION [TIMESTAMP_URL]
#       Signs EXE in place with Authenticode (SHA-256) as the program DESCRIPTION, with the key
#       and certificates of the PKCS#12 file PFX, whose password is in the environment variable
#       CORVANE_SIGN_PASSWORD, and with an RFC 3161 time stamp from TIMESTAMP_URL if given. On any failure EXE is removed, so
#       that a build asked to sign never leaves an unsigned executable behind.
set -euo pipefail

split() {
  local exe=$1 objcopy=$2 strip=$3
  local debug="$exe.debug"
  "$objcopy" --only-keep-debug "$exe" "$debug"
  # --strip-all: an executable needs none of its symbols (--strip-unneeded would keep the 200
  # import symbols, 8 KB); the debug file has them all.
  "$strip" --strip-all "$exe"
  # The link records the file name (as given) and a CRC of its contents; run from the folder so
  # that only the base name is recorded.
  (cd "$(dirname "$exe")" && "$objcopy" --add-gnu-debuglink="$(basename "$debug")" "$(basename "$exe")")
}

sign() {
  local exe=$1 osslsigncode=$2 pfx=$3 description=$4 timestamp=${5:-}
  local status=0
  # Global, for the exit trap.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -z "${CORVANE_SIGN_PASSWORD+set}" ]; then
    echo "release.sh: signing with $pfx needs its password in CORVANE_SIGN_PASSWORD" >&2
    rm -f "$exe"
    return 1
  fi
  # The password reaches osslsigncode through a file in a folder only this user can enter, never
  # through a command line that ps or a build log would show (printf is a shell builtin).
  printf '%s' "$CORVANE_SIGN_PASSWORD" >"$work/pass"
  local args=(sign -pkcs12 "$pfx" -readpass "$work/pass" -h sha256 -n "$description")
  [ -n "$timestamp" ] && args+=(-ts "$timestamp")
  "$osslsigncode" "${args[@]}" -in "$exe" -out "$work/signed.exe" >"$work/log" 2>&1 || status=$?
  if [ "$status" != 0 ] || [ ! -s "$work/signed.exe" ]; then
    cat "$work/log" >&2
    echo "release.sh: signing $exe failed (osslsigncode exit status $status); removed it" >&2
    rm -f "$exe"
    return 1
  fi
  # Overwrite in place: keeps the file's mode, which osslsigncode's output does not have.
  cat "$work/signed.exe" >"$exe"
  echo "signed $exe"
}

case "${1:-}" in
  split)
    [ $# = 4 ] || { echo "usage: $0 split EXE OBJCOPY STRIP" >&2; exit 2; }
    split "$2" "$3" "$4"
    ;;
  sign)
    [ $# = 5 ] || [ $# = 6 ] ||
      { echo "usage: $0 sign EXE OSSLSIGNCODE PFX DESCRIPTION [TIMESTAMP_URL]" >&2; exit 2; }
    sign "$2" "$3" "$4" "$5" "${6:-}"
    ;;
  *) echo "usage: $0 split|sign ..." >&2; exit 2 ;;
esac
