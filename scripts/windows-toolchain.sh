#!/bin/bash
# Builds the Windows (x86_64) libraries of the suite from Debian's own source packages into one
# prefix: MariaDB Connector/C (Schannel), Crypto++, libcurl (Schannel), GoogleTest, OpenSSL's
# libcrypto (only the tests link it, as an independent reference), then Qt qtbase.
# Each library is built once per source version; a stamp in the prefix records what is there.
# Usage: scripts/windows-toolchain.sh [STEP...]   (needs root for apt-get and the prefix)
#   STEP: connector cryptopp curl gtest openssl qt (default: all, in this order)
#        scripts/windows-toolchain.sh --check     (builds nothing; exit 1 and names what is missing)
# Environment: MIS_WIN64_PREFIX (default /opt/mis-win64), MIS_WIN64_WORK (sources and build trees,
# default /var/tmp/mis-win64-src), JOBS (default 2).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${MIS_WIN64_PREFIX:-/opt/mis-win64}
WORK=${MIS_WIN64_WORK:-/var/tmp/mis-win64-src}
JOBS=${JOBS:-2}
TOOLCHAIN="$ROOT/cmake/win64-toolchain.cmake"
TRIPLE=x86_64-w64-mingw32
STAMPS="$PREFIX/.built"
export MIS_WIN64_PREFIX="$PREFIX"

log() { echo "[$(date -u +%H:%M:%S)] $*"; }

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

# apt may be held by another job on a shared machine: wait for it.
apt_run() {
  local i
  for i in $(seq 1 120); do
    if $SUDO env DEBIAN_FRONTEND=noninteractive "$@"; then return 0; fi
    log "apt busy or failed, retrying in 15 s ($i)"
    sleep 15
  done
  return 1
}

# Source lines for the same archive as the binary lines, so that apt-get source serves the
# sources of exactly the packages installed here.
ensure_deb_src() {
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then return 0; fi
  local src=/etc/apt/sources.list.d/mis-win64-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src" >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/mis-win64-deb-src.list >/dev/null
  fi
  apt_run apt-get update
}

ensure_packages() {
  local want="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    qt6-base-dev qt6-base-dev-tools wine wine64 dpkg-dev cmake ninja-build pkg-config zip" missing=""
  local p
  for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    log "installing:$missing"
    apt_run apt-get install -y --no-install-recommends $missing
  fi
}

# Fetches and unpacks the source of $1 into $WORK/$1; prints the version it got. Tries the
# candidate version first, then every other version apt-cache showsrc lists.
fetch_source() {
  local pkg=$1 v dir
  local versions
  versions=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | awk '!seen[$0]++')
  [ -n "$versions" ] || { log "no source package $pkg in the archive" >&2; return 1; }
  for v in $versions; do
    dir="$WORK/$pkg/$v"
    if [ -f "$dir/.unpacked" ]; then echo "$v"; return 0; fi
    rm -rf "$dir"; mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q "$pkg=$v" >&2); then
      touch "$dir/.unpacked"; echo "$v"; return 0
    fi
    log "source $pkg=$v is not served here; trying the next version" >&2
  done
  log "no version of $pkg could be fetched (tried: $(echo $versions))" >&2
  return 1
}

srcdir_of() { find "$WORK/$1/$2" -mindepth 1 -maxdepth 1 -type d | head -1; }

built() { [ -f "$STAMPS/$1=$2" ]; }
stamp() { mkdir -p "$STAMPS"; rm -f "$STAMPS/$1="*; touch "$STAMPS/$1=$2"; }

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR= "$@"
}

write_pc() { # name version cflags libs
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Windows x86_64
Version: $2
Cflags: $3
Libs: $4
PC
}

build_connector() {
  local v src b
  v=$(fetch_source mariadb)
  if built connector-c "$v"; then log "Connector/C $v already built"; return; fi
  src=$(srcdir_of mariadb "$v")/libmariadb; b="$WORK/build/connector-c"
  log "building Connector/C from mariadb $v"
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DWITH_SSL=SCHANNEL \
    -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=OFF -DINSTALL_LIBDIR=lib \
    -DINSTALL_INCLUDEDIR=include/mariadb -DINSTALL_PLUGINDIR=lib/plugin -DINSTALL_BINDIR=bin
  cmake --build "$b" -j"$JOBS"
  cmake --install "$b"
  # The Windows install has no .pc file; the suite finds its libraries through pkg-config.
  # The import library of libmariadb.dll is liblibmariadb.dll.a.
  write_pc libmariadb "$v" "-I\${includedir}/mariadb" "-L\${libdir} -llibmariadb"
  stamp connector-c "$v"
}

build_cryptopp() {
  local v src
  v=$(fetch_source libcrypto++)
  if built cryptopp "$v"; then log "Crypto++ $v already built"; return; fi
  src=$(srcdir_of libcrypto++ "$v")
  log "building Crypto++ $v"
  # No clean first: the tree belongs to this source version, so an interrupted build resumes.
  make -C "$src" -f GNUmakefile -j"$JOBS" static CXX="$TRIPLE-g++-posix" \
    AR="$TRIPLE-gcc-ar-posix" RANLIB="$TRIPLE-gcc-ranlib-posix" CXXFLAGS="-DNDEBUG -O2 -pipe"
  mkdir -p "$PREFIX/include/cryptopp" "$PREFIX/lib"
  cp "$src"/*.h "$PREFIX/include/cryptopp/"
  # Debian's packaging names the library libcrypto++; upstream names it libcryptopp.
  if [ -f "$src/libcrypto++.a" ]; then cp "$src/libcrypto++.a" "$PREFIX/lib/libcryptopp.a"
  else cp "$src/libcryptopp.a" "$PREFIX/lib/"; fi
  write_pc libcrypto++ "$v" "-I\${includedir}" "-L\${libdir} -lcryptopp"
  stamp cryptopp "$v"
}

build_curl() {
  local v src b
  v=$(fetch_source curl)
  if built curl "$v"; then log "libcurl $v already built"; return; fi
  src=$(srcdir_of curl "$v"); b="$WORK/build/curl"
  log "building libcurl $v"
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_MANUAL=OFF \
    -DCURL_DISABLE_LDAP=ON
  cmake --build "$b" -j"$JOBS"
  cmake --install "$b"
  [ -f "$PREFIX/lib/pkgconfig/libcurl.pc" ] || write_pc libcurl "$v" "-I\${includedir}" "-L\${libdir} -lcurl"
  stamp curl "$v"
}

build_gtest() {
  local v src b
  v=$(fetch_source googletest)
  if built googletest "$v"; then log "GoogleTest $v already built"; return; fi
  src=$(srcdir_of googletest "$v"); b="$WORK/build/googletest"
  log "building GoogleTest $v"
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -Dgtest_disable_pthreads=OFF
  cmake --build "$b" -j"$JOBS"
  cmake --install "$b"
  stamp googletest "$v"
}

build_openssl() {
  local v src
  v=$(fetch_source openssl)
  if built openssl "$v"; then log "OpenSSL $v already built"; return; fi
  src=$(srcdir_of openssl "$v")
  log "building OpenSSL libcrypto $v"
  (cd "$src" && ./Configure mingw64 no-shared no-tests \
    --cross-compile-prefix="$TRIPLE-" --prefix="$PREFIX" --libdir=lib &&
    make -j"$JOBS" build_libs CC="$TRIPLE-gcc-posix" && make install_dev)
  stamp openssl "$v"
}

build_qt() {
  local v src b
  v=$(fetch_source qt6-base)
  if built qtbase "$v"; then log "Qt qtbase $v already built"; return; fi
  src=$(srcdir_of qt6-base "$v"); b="$WORK/build/qtbase"
  log "building Qt qtbase $v (the long one)"
  rm -rf "$b"
  cmake_cross -S "$src" -B "$b" -DCMAKE_INSTALL_PREFIX="$PREFIX/qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  cmake --build "$b" -j"$JOBS"
  cmake --install "$b"
  stamp qtbase "$v"
}

# Whether every library is in the prefix; prints the missing ones.
check() {
  local name missing=""
  for name in connector-c cryptopp curl googletest openssl qtbase; do
    compgen -G "$STAMPS/$name=*" >/dev/null || missing="$missing $name"
  done
  if [ -n "$missing" ]; then
    echo "missing in $PREFIX:$missing"
    return 1
  fi
}

main() {
  if [ "${1:-}" = --check ]; then
    check
    return
  fi
  local t0=$SECONDS step s
  log "prefix $PREFIX, sources $WORK, $JOBS jobs"
  mkdir -p "$PREFIX" "$WORK"
  ensure_deb_src
  ensure_packages
  local steps=("$@")
  [ ${#steps[@]} -gt 0 ] || steps=(connector cryptopp curl gtest openssl qt)
  for step in "${steps[@]}"; do
    s=$SECONDS
    "build_$step"
    log "$step finished in $((SECONDS - s)) s"
  done
  log "toolchain ready in $((SECONDS - t0)) s"
}

main "$@"
