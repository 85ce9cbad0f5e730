#!/bin/bash
# The private MariaDB server of an installation folder, on 127.0.0.1 port 4600.
#   db.sh start  [--dist DIR] [--datadir DIR] [--bind ADDRESS]   start it (initialise on first start)
#   db.sh stop   [--dist DIR] [--datadir DIR]                    stop it cleanly
#   db.sh status                                                 exit 0 if it answers
# The root password is the suite's setting MIS_DB_PASSWORD (default: the delivered one); it goes
# to the clients only in an owner-only option file, never on a command line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

action=${1:-}; shift || true
dist="$repo/build/dist"; datadir=""; bind="127.0.0.1"
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    --datadir) datadir=$2; shift 2 ;;
    --bind) bind=$2; shift 2 ;;
    *) echo "db.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
dist=$(cd "$dist" && pwd)
[ -n "$datadir" ] || datadir="$dist/Data/MISData"
port=${MIS_DB_PORT:-4600}
source "$here/client-options.sh"
password=${MIS_DB_PASSWORD:-$MIS_DEFAULT_DB_PASSWORD}
sock="/tmp/vesparinmis-$port.sock"
user_opt=(); [ "$(id -u)" = 0 ] && user_opt=(--user=root)

optfile=$(mktemp)
trap 'rm -f "$optfile"' EXIT
write_client_options "$optfile" "$port"
sql_pw=${password//\\/\\\\}; sql_pw=${sql_pw//\'/\\\'}

answers() { mariadb-admin --defaults-extra-file="$optfile" --connect-timeout=2 ping >/dev/null 2>&1; }

case "$action" in
status)
  answers ;;
stop)
  if answers; then
    mariadb-admin --defaults-extra-file="$optfile" shutdown
    for _ in $(seq 1 120); do answers || break; sleep 0.5; done
  fi
  pidfile="$datadir/mysqld.pid"
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile"); for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  fi
  echo "database server stopped" ;;
start)
  if answers; then echo "database server already answers on port $port"; exit 0; fi
  ini=""
  for d in "$dist"/Data "$dist"/data; do [ -f "$d/my.ini" ] && ini="$d/my.ini" && break; done
  [ -n "$ini" ] || { echo "db.sh: no data/my.ini in $dist" >&2; exit 1; }
  fresh=0
  if [ ! -d "$datadir/mysql" ]; then
    fresh=1
    mkdir -p "$datadir"
    mariadb-install-db --defaults-file="$ini" --basedir=/usr --datadir="$datadir" "${user_opt[@]}" \
      --auth-root-authentication-method=normal --skip-test-db >"$datadir/install-db.log" 2>&1 \
      || { cat "$datadir/install-db.log" >&2; exit 1; }
  fi
  setsid "$dist/Data/Bin/mysqld" --datadir="$datadir" --port="$port" --bind-address="$bind" \
    --socket="$sock" --pid-file="$datadir/mysqld.pid" --log-error="$datadir/mysqld.err" \
    </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if [ $fresh = 1 ]; then mariadb -uroot --socket="$sock" -e "select 1" >/dev/null 2>&1 && break
    else answers && break; fi
    sleep 0.5
  done
  if [ $fresh = 1 ]; then
    {
      # Accounts named by host name are ignored under skip-name-resolve; keep the address forms.
      echo "DELETE FROM mysql.global_priv WHERE User='' OR (User='root' AND Host NOT IN ('localhost','127.0.0.1','::1'));"
      echo "FLUSH PRIVILEGES;"
      for h in localhost 127.0.0.1 ::1; do echo "ALTER USER IF EXISTS 'root'@'$h' IDENTIFIED BY '$sql_pw';"; done
      # The management application connects from other machines of the network.
      echo "CREATE USER IF NOT EXISTS 'root'@'%' IDENTIFIED BY '$sql_pw';"
      echo "GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;"
      echo "CREATE DATABASE IF NOT EXISTS VesparinMIS CHARACTER SET gbk COLLATE gbk_chinese_ci;"
      echo "FLUSH PRIVILEGES;"
    } | mariadb -uroot --socket="$sock"
    mariadb --defaults-extra-file="$optfile" --default-character-set=utf8mb4 VesparinMIS < "$repo/db/schema.sql"
    "$here/sample-data.sh" "$dist" "$optfile"
  fi
  answers || { echo "db.sh: the server did not come up; see $datadir/mysqld.err" >&2; tail -20 "$datadir/mysqld.err" >&2 || true; exit 1; }
  echo "database server answers on 127.0.0.1:$port (data: $datadir)" ;;
*)
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
