#!/bin/bash
# Builds the win64 preset and runs the Windows build under wine, in a throw-away wine prefix:
#  - the tests of build/win64 (ctest): the core, the cipher, the platform layer, and the window
#    programs' forms on wine's display (an Xvfb of this run), those with the label db against a
#    throw-away server of the Linux build;
#  - miscrypt.exe against the Linux miscrypt: what one encrypts the other decrypts (every
#    index, Chinese text and passphrase), files enciphered by one are deciphered by the other,
#    and MIS.ini written by one is read by the other;
#  - TorvanixSMS.exe as a Windows service (scripts/test-windows-service.sh);
#  - Install.exe /silent and UnInstall.exe /silent /backup=FILE (scripts/test-windows-install.sh).
# Needs the Windows libraries of scripts/windows-toolchain.sh (exits 2 when they are missing)
# and the Linux build (scripts/build.sh) for the Linux miscrypt.
#
# MIS_WIN_SYSTEM_CODE_PAGE=1 builds and tests, in build/win64-system-cp, the build whose
# manifests name no code page (CMake option MIS_WIN32_SYSTEM_CODE_PAGE): the programs then run
# in the system's ANSI code page (936 here), as on Windows before 10 1903.
# MIS_WIN_PARTS runs some of the parts only: words out of "ctest db miscrypt service install"
# (default all of them); MIS_WIN_CTEST_REGEX limits the ctest parts to the tests it matches,
# MIS_WIN_CTEST_REPEAT=N runs each of them until it fails, N times at most (a flaky test), and
# MIS_WIN_TARGETS builds these targets only (with the runtime DLLs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if ! missing=$(scripts/windows-toolchain.sh --check); then
  echo "test-windows.sh: the Windows toolchain is not built ($missing); run scripts/windows-toolchain.sh" >&2
  exit 2
fi
command -v wine >/dev/null || { echo "test-windows.sh: wine is not installed" >&2; exit 2; }

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$ROOT"
fi
start=$SECONDS
if [ "${MIS_WIN_SYSTEM_CODE_PAGE:-0}" = 1 ]; then
  export MIS_WIN_BUILD=build/win64-system-cp
  cmake --preset win64 -B "$MIS_WIN_BUILD" -DMIS_WIN32_SYSTEM_CODE_PAGE=ON >/dev/null
else
  export MIS_WIN_BUILD=build/win64
  cmake --preset win64 -DMIS_WIN32_SYSTEM_CODE_PAGE=OFF >/dev/null
fi
if [ -n "${MIS_WIN_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # a list of target names
  cmake --build "$MIS_WIN_BUILD" -j"${JOBS:-2}" --target win64-runtime $MIS_WIN_TARGETS
else
  # The tests with the installation folder they run (and the stand-ins of the install test).
  cmake --build "$MIS_WIN_BUILD" -j"${JOBS:-2}" --target all_tests
fi
echo "test-windows.sh: $MIS_WIN_BUILD build took $((SECONDS - start)) s"
parts=${MIS_WIN_PARTS:-ctest db miscrypt service install}
part() { [[ " $parts " == *" $1 "* ]]; }
filter=()
[ -z "${MIS_WIN_CTEST_REGEX:-}" ] || filter=(-R "$MIS_WIN_CTEST_REGEX")
[ -z "${MIS_WIN_CTEST_REPEAT:-}" ] || filter+=(--repeat "until-fail:$MIS_WIN_CTEST_REPEAT")
[ -x build/dist/miscrypt ] && [ -x build/dist/Install ] || scripts/build.sh dist

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/mis-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
  [ ! -d "${work:-}/db" ] || MIS_DB_PORT=${port:-4600} scripts/db.sh stop --datadir "$work/db" >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "${work:-}"
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1
wineserver -w

# Wine's display for the window tests: an X server of this run.
work=$(mktemp -d /tmp/mis-wine-work.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "test-windows.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# The wine session of this run, started before any test: a persistent server and a program that
# stays, with their output on /dev/null. A test program would otherwise start the server, and
# the desktop process (explorer.exe, which wine starts at the first window, Qt's hidden one in
# every program included, handing it the program's stderr), and these outlive the program with
# ctest's output pipe open: ctest waits for that pipe to close, and a test that has passed hangs
# until its time-out. The session ends in cleanup (wineserver -k).
wineserver -p </dev/null >/dev/null 2>&1
mkfifo "$work/session.in"
wine cmd <"$work/session.in" >/dev/null 2>&1 &
exec 9>"$work/session.in"
# A window program, so that the desktop process starts here, and the service manager.
wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
wine sc query </dev/null >/dev/null 2>&1 || true

status=0
if part ctest; then
  ctest --test-dir "$MIS_WIN_BUILD" --output-on-failure -LE db -j"${JOBS:-2}" "${filter[@]}" || status=1
fi

# The tests with the label db, one at a time, against a throw-away server of the Linux build.
port=${MIS_DB_PORT:-4600}
if part db; then
  MIS_DB_PORT=$port scripts/db.sh start --datadir "$work/db" >/dev/null
  MIS_DB_PORT=$port MIS_TEST_DATADIR="$work/db" ctest --test-dir "$MIS_WIN_BUILD" --output-on-failure -L db -j1 \
    "${filter[@]}" || status=1
  MIS_DB_PORT=$port scripts/db.sh stop --datadir "$work/db" >/dev/null
fi

# miscrypt round trips, in the Chinese locale (code page 936), with Chinese arguments and
# folders. Windows text output ends lines with CR LF.
linux=build/dist/miscrypt
windows() { env LC_ALL=zh_CN.UTF-8 wine "$MIS_WIN_BUILD/dist/miscrypt.exe" "$@" | tr -d '\r'; }
fail() { echo "FAIL: $*" >&2; status=1; }
if part miscrypt; then
text="短信网关 SMS-gateway 测试 0123"
pass="口令#Pass 1"
for index in 0 1 2 3 4 5 6; do
  c=$("$linux" encrypt --index "$index" --passphrase "$pass" "$text")
  w=$(windows encrypt --index "$index" --passphrase "$pass" "$text")
  [ "$(windows decrypt --index "$index" --passphrase "$pass" "$c")" = "$text" ] ||
    fail "index $index: Windows does not decrypt what Linux encrypted"
  [ "$("$linux" decrypt --index "$index" --passphrase "$pass" "$w")" = "$text" ] ||
    fail "index $index: Linux does not decrypt what Windows encrypted"
done
files="$work/文件 加密"
mkdir -p "$files"
head -c 100003 /dev/urandom >"$files/明文.bin"
for index in 4 5; do
  windows encrypt-file --index "$index" --passphrase "$pass" "$files/明文.bin" "$files/w.enc" >/dev/null
  "$linux" decrypt-file --index "$index" --passphrase "$pass" "$files/w.enc" "$files/w.dec" >/dev/null
  cmp -s "$files/明文.bin" "$files/w.dec" || fail "index $index: file enciphered on Windows"
  "$linux" encrypt-file --index "$index" --passphrase "$pass" "$files/明文.bin" "$files/l.enc" >/dev/null
  windows decrypt-file --index "$index" --passphrase "$pass" "$files/l.enc" "$files/解密.bin" >/dev/null
  cmp -s "$files/明文.bin" "$files/解密.bin" || fail "index $index: file enciphered on Linux"
done
mkdir -p "$work/配置-l" "$work/配置-w"
"$linux" server-address --set "数据库服务器" --dir "$work/配置-l" >/dev/null
[ "$(windows server-address --dir "$work/配置-l")" = "数据库服务器" ] || fail "Windows reads MIS.ini written on Linux"
windows server-address --set "192.168.1.20" --dir "$work/配置-w" >/dev/null
[ "$("$linux" server-address --dir "$work/配置-w")" = "192.168.1.20" ] || fail "Linux reads MIS.ini written on Windows"
mkdir -p "$work/配置-w2"
windows server-address --set "数据库服务器" --dir "$work/配置-w2" >/dev/null
cmp -s "$work/配置-l/MIS.ini" "$work/配置-w2/MIS.ini" || fail "MIS.ini bytes differ between the systems"
[ $status = 0 ] && echo "test-windows.sh: miscrypt round trips passed"
fi

# The SMS service under the service control manager, against the Linux database server.
if part service; then scripts/test-windows-service.sh || status=1; fi

# The install and uninstall sequences, with the server package's programs as stand-ins.
if part install; then scripts/test-windows-install.sh || status=1; fi
exit $status
