#!/bin/bash
# Install.exe /silent and UnInstall.exe /silent /backup=FILE under wine, in a throw-away prefix
# and the zip of scripts/package-windows.sh unpacked as the installation folder (its path holds
# a blank, Chinese, and "\new" and "\tools", which the server's option reader would take for
# escapes), against the Linux database server of scripts/db.sh:
#  - the database server package's programs are stand-ins: Data\Bin\mysqld.exe registers and
#    removes itself as a service and runs as one (build/win64/tests/standins); DBBackup.exe and
#    DBRestore.exe hand over to this machine's mariadb-dump and mariadb;
#  - Install.exe /silent: exit status 0 and the success message; the services "SMS" and
#    "Torvanix" registered and running in wine's service control manager; data\my.ini rewritten
#    byte for byte as the Linux Install rewrites the same file (the Windows folder with forward
#    slashes), and read back by the server's own option reader (my_print_defaults) as the
#    installation folder; the firewall step's remark (wine's netsh only pretends to add a rule);
#  - dbkeeper.exe --backup, a window program, still reports on the console and in its exit
#    status;
#  - UnInstall.exe /silent /backup=FILE: the backup made, complete and holding every table of
#    the database; both services stopped and gone; Uninstall.bat (GBK) run by wine's cmd.exe
#    removing the installation folder, the program group and the two desktop shortcuts, and
#    nothing beside them.
# The prefix runs in the Chinese locale (code page 936), as the system's users' machines do.
# Needs build/win64, or the build MIS_WIN_BUILD names (scripts/test-windows.sh builds it) and the Linux build (scripts/build.sh).
# Port: MIS_DB_PORT (default 4600), free.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIST=$ROOT/${MIS_WIN_BUILD:-build/win64}/dist
STANDINS=$ROOT/${MIS_WIN_BUILD:-build/win64}/tests/standins
LINUX=$ROOT/build/dist
port=${MIS_DB_PORT:-4600}
password=${MIS_DB_PASSWORD:-'RiverOak#~+$'}
for f in "$DIST/Install.exe" "$DIST/UnInstall.exe" "$STANDINS/mysqld.exe" "$STANDINS/dbclient.exe" \
  "$LINUX/Install" "$LINUX/miscrypt"; do
  [ -e "$f" ] || { echo "test-windows-install.sh: $f is missing; build first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/mis-wininst.XXXXXX)
pids=()
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  MIS_DB_PORT=$port scripts/db.sh stop --datadir "$work/db" >/dev/null 2>&1 || true
  [ -n "${MIS_KEEP_WORK:-}" ] || rm -rf "$work" # MIS_KEEP_WORK=1: left for a look
}
trap cleanup EXIT
trap 'exit 143' TERM INT
# A step of the set-up that fails says which, rather than ending the run without a word.
trap 'echo "test-windows-install.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
log() { echo "[windows install] $*"; }
# Waits up to limit seconds (in steps of 0.2 s) until the command succeeds.
wait_until() {
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

MIS_DB_PORT=$port scripts/db.sh start --datadir "$work/db" >/dev/null
sql() {
  mariadb -h127.0.0.1 -P"$port" -uroot -p"$password" --default-character-set=utf8mb4 -N -B VesparinMIS -e "$1"
}

# The prefix's user folders point into the throw-away home (wine links the desktop to $HOME).
# wine takes its code page from LC_ALL even where the system lacks that locale; it is given to
# wine's programs only, since this shell would complain about it.
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine() { env LC_ALL=zh_CN.UTF-8 wine "$@"; }
mkdir -p "$HOME/Desktop"
env LC_ALL=zh_CN.UTF-8 wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w
# The services get the service manager's environment, read from the registry when the prefix
# starts (scripts/test-windows-service.sh).
envkey='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
wine reg add "$envkey" /v MIS_DB_PORT /t REG_SZ /d "$port" /f >/dev/null 2>&1
wine reg add "$envkey" /v MIS_DB_PASSWORD /t REG_SZ /d "$password" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w
# Services live only while an ordinary program of the prefix runs (see the service test).
mkfifo "$work/keeper.in"
wine cmd <"$work/keeper.in" >/dev/null 2>&1 &
pids+=($!)
exec 8>"$work/keeper.in"

registered() { wine sc query "$1" 2>/dev/null | tr -d '\r' | grep -q "SERVICE_NAME: $1"; }
running() { wine sc query "$1" 2>/dev/null | tr -d '\r' | grep -q "STATE *: *4 *RUNNING"; }
gone() { ! registered "$1"; }
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The installation folder: the zip an administrator gets (scripts/package-windows.sh), unpacked,
# with the stand-ins, a Linux-written MIS.ini, and something beside it that must survive the
# removal.
apps=$work/new/tools/apps
inst="$apps/MIS 安装"
mkdir -p "$inst"
"$ROOT/scripts/package-windows.sh" "$work/mis-win64.zip" >/dev/null
(cd "$inst" && cmake -E tar xf "$work/mis-win64.zip")
cp "$STANDINS/mysqld.exe" "$inst/Data/Bin/mysqld.exe"
cp "$STANDINS/dbclient.exe" "$inst/DBBackup.exe"
cp "$STANDINS/dbclient.exe" "$inst/DBRestore.exe"
"$LINUX/miscrypt" server-address --set 127.0.0.1 --dir "$inst" >/dev/null
echo keep >"$apps/sentinel.txt"
mkdir -p "$apps/MIS 安装 旧版"
echo keep >"$apps/MIS 安装 旧版/keep.txt"
winst=$(winpath "$inst")

# What the Linux Install makes of the same option file, with the folder spelled the Windows way.
lin=$work/linux-install
mkdir -p "$lin/Data"
cp "$inst/Data/my.ini" "$lin/Data/my.ini"
cp "$LINUX/Install" "$lin/Install"
"$lin/Install" /silent >/dev/null 2>&1 || true # stops after the rewrite: no service programs there
python3 - "$lin/Data/my.ini" "$lin/" "${winst//\\//}/" >"$work/my.ini.expected" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read()
sys.stdout.buffer.write(text.replace(b'"' + sys.argv[2].encode(), b'"' + sys.argv[3].encode()))
EOF
cmp -s "$lin/Data/my.ini" "$inst/Data/my.ini" && fail "the Linux Install did not rewrite its my.ini"

log "Install.exe /silent in $winst"
rc=0
(cd "$apps" && timeout 300 env LC_ALL=zh_CN.UTF-8 wine "$inst/Install.exe" /silent) >"$work/install.out" 2>&1 || rc=$?
tr -d '\r' <"$work/install.out" | sed 's/^/  | /'
[ $rc = 0 ] || fail "Install.exe /silent exited with $rc"
grep -q "《禾岫企业管理信息系统》已经安装成功。" "$work/install.out" || fail "Install.exe did not report success"
# wine's netsh says yes to everything and keeps nothing: the step must say the port is not
# known to be open.
grep -q "未能确认防火墙已开放TCP 4600端口" "$work/install.out" || fail "the firewall remark is missing"
cmp "$work/my.ini.expected" "$inst/Data/my.ini" || {
  fail "data\\my.ini differs from the Linux rewrite"
  diff <(tr -d '\r' <"$work/my.ini.expected") <(tr -d '\r' <"$inst/Data/my.ini") >&2 || true
}
# The server reads the folders back as they are (Z:/.../new/tools/..., not a line break and a tab).
for key in basedir:Data/ datadir:Data/MISData; do
  got=$(my_print_defaults --defaults-file="$inst/Data/my.ini" mysqld | sed -n "s/^--${key%%:*}=//p")
  [ "$got" = "${winst//\\//}/${key#*:}" ] || fail "the server reads ${key%%:*} as '$got'"
done
for s in SMS Torvanix; do
  wait_until 30 running "$s" || fail "the service $s is not running after the install"
done

# A window program's command-line mode reports on the console it was started from.
rc=0
(cd "$apps" && DBKEEPER_PASSWORD=wrong MIS_DB_PORT="$port" MIS_DB_PASSWORD="$password" timeout 120 env LC_ALL=zh_CN.UTF-8 wine "$inst/dbkeeper.exe" \
  --backup "$(winpath "$work")\\x.sql" --user admin) >"$work/dbkeeper.out" 2>&1 </dev/null || rc=$?
tr -d '\r' <"$work/dbkeeper.out" | sed 's/^/  | /'
[ $rc != 0 ] && [ $rc != 124 ] || fail "dbkeeper.exe --backup with a wrong password exited with $rc"
grep -q "您输入的密码错误" "$work/dbkeeper.out" || fail "dbkeeper.exe --backup did not say why on the console"

# Shortcuts the removal script deletes, and neighbours it must leave alone.
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
desktop="$user_dir/Desktop"
mkdir -p "$programs/禾岫企业管理信息系统" "$programs/其它程序"
echo lnk >"$programs/禾岫企业管理信息系统/禾岫企业管理信息系统.lnk"
echo lnk >"$programs/其它程序/其它程序.lnk"
for name in 禾岫企业管理信息系统 禾岫数据库备份恢复工具 其它程序; do echo lnk >"$desktop/$name.lnk"; done

mkdir -p "$work/backup"
backup="$work/backup/最后 备份.sql"
log "UnInstall.exe /silent /backup=$(winpath "$backup")"
# The tables as the backup starts (a program of an earlier part may still add its own later).
tables=$(sql "SHOW TABLES" || true)
rc=0
(cd "$apps" && timeout 300 env LC_ALL=zh_CN.UTF-8 wine "$inst/UnInstall.exe" /silent "/backup=$(winpath "$backup")") \
  >"$work/uninstall.out" 2>&1 || rc=$?
tr -d '\r' <"$work/uninstall.out" | sed 's/^/  | /'
[ $rc = 0 ] || fail "UnInstall.exe /silent exited with $rc"
grep -q "《禾岫企业管理信息系统》已经卸载成功，请立即重启操作系统。" "$work/uninstall.out" ||
  fail "UnInstall.exe did not report success"

# The backup: complete, and every table of the database in it.
if [ -f "$backup" ]; then
  tail -c 200 "$backup" | grep -q -- "-- Dump completed" || fail "the backup is not complete"
  [ -n "$tables" ] || fail "no tables in the test database"
  for t in $tables; do
    grep -q "CREATE TABLE \`$t\`" "$backup" || fail "the backup lacks the table $t"
  done
else
  fail "no backup file $backup"
fi
[ -e "$backup.part" ] && fail "the backup's part file was left behind"

for s in SMS Torvanix; do
  wait_until 30 gone "$s" || fail "the service $s is still registered"
done

# The removal script runs on after UnInstall.exe has ended.
wait_until 60 test ! -e "$inst" || fail "the installation folder was not removed"
for f in "$programs/禾岫企业管理信息系统" "$desktop/禾岫企业管理信息系统.lnk" "$desktop/禾岫数据库备份恢复工具.lnk"; do
  wait_until 10 test ! -e "$f" || fail "not removed: $f"
done
for f in "$apps/sentinel.txt" "$apps/MIS 安装 旧版/keep.txt" "$programs/其它程序/其它程序.lnk" \
  "$desktop/其它程序.lnk" "$backup"; do
  [ -e "$f" ] || fail "removed, though outside the installation: $f"
done
script="$apps/Uninstall.bat"
if [ -f "$script" ]; then
  iconv -f GBK -t UTF-8 "$script" | grep -q "禾岫企业管理信息系统" || fail "Uninstall.bat is not GBK text naming the program group"
else
  fail "Uninstall.bat is not beside the former installation folder"
fi

if [ $status = 0 ]; then log "passed"; else
  echo "--- Uninstall.bat" >&2
  iconv -f GBK -t UTF-8 "$script" >&2 2>/dev/null || true
  echo "--- left in $apps" >&2
  find "$apps" -maxdepth 2 | head -20 >&2
  for s in SMS Torvanix; do wine sc query "$s" 2>/dev/null | tr -d '\r' | grep -E "NAME|STATE" >&2 || true; done
fi
exit $status
