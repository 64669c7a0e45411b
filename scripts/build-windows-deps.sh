#!/usr/bin/env bash
# Cross-builds the static Windows libraries (protobuf, libdeflate) from Debian's source packages.
# Results are cached outside the repository, keyed by version, so later builds reuse them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
: "${CORVANE_DEPS:=/var/cache/corvane-deps}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=$(nproc)

# build_one NAME VERSION CMAKE_ARGS...: fetch the Debian source of NAME and install it, built for
# Windows, into $CORVANE_DEPS/NAME-VERSION-KEY, where KEY is derived from CMAKE_ARGS so that a
# change of build flags builds anew instead of reusing a library built with the old ones. Sets
# built_prefix to that folder.
build_one() {
  local name=$1 version=$2; shift 2
  local key
  key=$(printf '%s\n' "$@" | sha256sum | cut -c1-8)
  local prefix="$CORVANE_DEPS/$name-$version-$key"
  built_prefix=$prefix
  [ -f "$prefix/.done" ] && return 0
  local work
  work=$(mktemp -d)
  echo "cross-building $name $version into $prefix"
  (cd "$work" && apt-get source -qq "$name=$version" >/dev/null 2>&1 || apt-get source -qq "$name" >/dev/null)
  local srcdir
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  rm -rf "$prefix"
  cmake -S "$srcdir${SUBDIR:-}" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.done"
  rm -rf "$work"
}

pkgver() { dpkg-query -W -f='${Version}' "$1" | sed 's/^[0-9]*://; s/-[^-]*$//'; }

mkdir -p "$CORVANE_DEPS"
protobuf_version=$(pkgver libprotobuf-dev)
deflate_version=$(pkgver libdeflate-dev)

# Built for size, with a section per function and datum so that the linker drops what the
# installer does not reach (cmake/release.cmake). Built with -O3 and without sections, it made
# installer.exe 0.65 MB larger.
SUBDIR= build_one protobuf "$protobuf_version" \
  -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
  -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF \
  -DCMAKE_CXX_FLAGS="-static-libgcc -static-libstdc++ -ffunction-sections -fdata-sections" \
  -DCMAKE_CXX_FLAGS_RELEASE="-Os -DNDEBUG"
protobuf_prefix=$built_prefix
# libdeflate 1.14 builds with a plain Makefile (no CMake yet); only the static library is needed.
build_libdeflate() {
  local version=$1
  local prefix="$CORVANE_DEPS/libdeflate-$version"
  [ -f "$prefix/.done" ] && return 0
  local work
  work=$(mktemp -d)
  echo "cross-building libdeflate $version into $prefix"
  (cd "$work" && apt-get source -qq "libdeflate=$version-1" >/dev/null 2>&1 || apt-get source -qq libdeflate >/dev/null)
  local srcdir
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  # For a mingw compiler the Makefile names the static library libdeflatestatic.lib; it is an
  # ordinary archive, installed under the usual name.
  make -C "$srcdir" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    CFLAGS="-O2" libdeflatestatic.lib >/dev/null
  rm -rf "$prefix"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$srcdir/libdeflate.h" "$prefix/include/"
  cp "$srcdir/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  touch "$prefix/.done"
  rm -rf "$work"
}
build_libdeflate "$deflate_version"

# The build finds them through these links.
ln -sfn "$protobuf_prefix" "$CORVANE_DEPS/protobuf"
ln -sfn "$CORVANE_DEPS/libdeflate-$deflate_version" "$CORVANE_DEPS/libdeflate"
