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
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"${JOBS:-2}"
echo "test-windows.sh: win64 build took $((SECONDS - start)) s"
[ -x build/dist/miscrypt ] && [ -x build/dist/Install ] || scripts/build.sh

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

status=0
# A test that times out is run once more: wine now and then leaves a test program that has
# passed hanging at its exit (seen once with test_base64, all its cases passed); a second time-out
# still fails the run.
ctest --test-dir build/win64 --output-on-failure -LE db -j"${JOBS:-2}" --repeat after-timeout:2 || status=1

# The tests with the label db, one at a time, against a throw-away server of the Linux build.
port=${MIS_DB_PORT:-4600}
MIS_DB_PORT=$port scripts/db.sh start --datadir "$work/db" >/dev/null
MIS_DB_PORT=$port MIS_TEST_DATADIR="$work/db" ctest --test-dir build/win64 --output-on-failure -L db -j1 || status=1
MIS_DB_PORT=$port scripts/db.sh stop --datadir "$work/db" >/dev/null

# miscrypt round trips. Windows text output ends lines with CR LF.
linux=build/dist/miscrypt
windows() { wine build/win64/dist/miscrypt.exe "$@" | tr -d '\r'; }
fail() { echo "FAIL: $*" >&2; status=1; }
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
head -c 100003 /dev/urandom >"$work/plain.bin"
for index in 4 5; do
  windows encrypt-file --index "$index" --passphrase "$pass" "$work/plain.bin" "$work/w.enc" >/dev/null
  "$linux" decrypt-file --index "$index" --passphrase "$pass" "$work/w.enc" "$work/w.dec" >/dev/null
  cmp -s "$work/plain.bin" "$work/w.dec" || fail "index $index: file enciphered on Windows"
  "$linux" encrypt-file --index "$index" --passphrase "$pass" "$work/plain.bin" "$work/l.enc" >/dev/null
  windows decrypt-file --index "$index" --passphrase "$pass" "$work/l.enc" "$work/l.dec" >/dev/null
  cmp -s "$work/plain.bin" "$work/l.dec" || fail "index $index: file enciphered on Linux"
done
mkdir -p "$work/ini-l" "$work/ini-w"
"$linux" server-address --set "数据库服务器" --dir "$work/ini-l" >/dev/null
[ "$(windows server-address --dir "$work/ini-l")" = "数据库服务器" ] || fail "Windows reads MIS.ini written on Linux"
windows server-address --set "192.168.1.20" --dir "$work/ini-w" >/dev/null
[ "$("$linux" server-address --dir "$work/ini-w")" = "192.168.1.20" ] || fail "Linux reads MIS.ini written on Windows"
mkdir -p "$work/ini-w2"
windows server-address --set "数据库服务器" --dir "$work/ini-w2" >/dev/null
cmp -s "$work/ini-l/MIS.ini" "$work/ini-w2/MIS.ini" || fail "MIS.ini bytes differ between the systems"
[ $status = 0 ] && echo "test-windows.sh: miscrypt round trips passed"

# The SMS service under the service control manager, against the Linux database server.
scripts/test-windows-service.sh || status=1

# The install and uninstall sequences, with the server package's programs as stand-ins.
scripts/test-windows-install.sh || status=1
exit $status
