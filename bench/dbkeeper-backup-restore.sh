#!/bin/bash
# Wall time of a backup and a restore of about 200 MB of GBK text through
# "dbkeeper --backup/--restore" against the bare dump and restore clients on the same data.
#   bench/dbkeeper-backup-restore.sh [--dist DIR] [--mb N] [--rounds N]
# Starts a private server on port ${BENCH_PORT:-4618} with a throw-away data folder (the
# restore overwrites the database), prints each time and the ratios, and stops the server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
dist="$repo/build/dist"; mb=200; rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    --mb) mb=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
dist=$(cd "$dist" && pwd)
for f in dbkeeper miscrypt DBBackup DBRestore; do
  [ -x "$dist/$f" ] || { echo "bench: $dist/$f missing (build dbkeeper and miscrypt)" >&2; exit 1; }
done
export MIS_DB_PORT=${BENCH_PORT:-4618}
work=$(mktemp -d /tmp/dbkeeper-bench.XXXXXX)
cleanup() {
  MIS_DB_PORT=$MIS_DB_PORT "$repo/scripts/db.sh" stop --dist "$dist" --datadir "$work/data" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private installation folder: the program, its clients and MIS.ini.
inst="$work/inst"; mkdir -p "$inst"
cp "$dist/dbkeeper" "$dist/DBBackup" "$dist/DBRestore" "$inst/"
"$dist/miscrypt" server-address --set 127.0.0.1 --dir "$inst" >/dev/null

"$repo/scripts/db.sh" start --dist "$dist" --datadir "$work/data" >/dev/null
source "$repo/scripts/client-options.sh"
opt="$work/client.cnf"; write_client_options "$opt" "$MIS_DB_PORT"
sql() { mariadb --defaults-extra-file="$opt" --default-character-set=utf8mb4 VesparinMIS "$@"; }

admin_pw=$("$dist/miscrypt" user-password 'bench#pw')
sql -e "INSERT INTO users (usercode, username, UserPass, isAdmin) VALUES ('benchadmin', '基准', '$admin_pw', 1)"

# About $mb MB of GBK text: rows of about 2 KB of Chinese text, doubled until large enough.
echo "building about $mb MB of GBK text ..."
sql <<SQL
CREATE TABLE bench_text (
  id INT AUTO_INCREMENT PRIMARY KEY, title VARCHAR(100), body TEXT, amount DECIMAL(12,2), created DATETIME
) DEFAULT CHARSET=gbk;
INSERT INTO bench_text (title, body, amount, created)
  VALUES ('企业管理信息系统', REPEAT('数据库维护备份恢复测试文本，包含常用汉字与标点。', 40), 12.5, NOW());
SQL
rows=1
target=$(( mb * 1024 * 1024 / 2000 ))
while [ $rows -lt $target ]; do
  sql -e "INSERT INTO bench_text (title, body, amount, created) SELECT CONCAT(title, id % 97), body, amount + id, created FROM bench_text LIMIT $(( target - rows ))"
  rows=$(sql -N -e "SELECT COUNT(*) FROM bench_text")
done
size=$(sql -N -e "SELECT ROUND(SUM(LENGTH(body) + LENGTH(title))/1048576) FROM bench_text")
echo "rows: $rows, GBK text: ${size} MB"

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
dump_opts=(-h127.0.0.1 -P"$MIS_DB_PORT" -uroot --single-transaction --routines --events --triggers --hex-blob
           --default-character-set=gbk VesparinMIS)

bare_backup=(); dk_backup=(); bare_restore=(); dk_restore=()
for r in $(seq 1 "$rounds"); do
  # Alternate the order so that neither side always profits from a warm cache.
  for side in bare dk; do
    [ $((r % 2)) = 0 ] && side=$([ $side = bare ] && echo dk || echo bare)
    t0=$(now)
    if [ $side = bare ]; then
      mariadb-dump --defaults-extra-file="$opt" "${dump_opts[@]}" > "$work/bare.sql"
      bare_backup+=("$(elapsed "$t0" "$(now)")")
    else
      DBKEEPER_PASSWORD='bench#pw' "$inst/dbkeeper" --backup "$work/dk.sql" --user benchadmin
      dk_backup+=("$(elapsed "$t0" "$(now)")")
    fi
  done
  for side in bare dk; do
    [ $((r % 2)) = 0 ] && side=$([ $side = bare ] && echo dk || echo bare)
    t0=$(now)
    if [ $side = bare ]; then
      mariadb --defaults-extra-file="$opt" -h127.0.0.1 -P"$MIS_DB_PORT" -uroot --default-character-set=gbk VesparinMIS < "$work/bare.sql"
      bare_restore+=("$(elapsed "$t0" "$(now)")")
    else
      DBKEEPER_PASSWORD='bench#pw' "$inst/dbkeeper" --restore "$work/dk.sql" --user benchadmin
      dk_restore+=("$(elapsed "$t0" "$(now)")")
    fi
  done
  echo "round $r: backup bare ${bare_backup[-1]} s, dbkeeper ${dk_backup[-1]} s; restore bare ${bare_restore[-1]} s, dbkeeper ${dk_restore[-1]} s"
done
echo "dump size: $(( $(stat -c %s "$work/dk.sql") / 1048576 )) MB"
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mb_=$(median "${bare_backup[@]}"); md=$(median "${dk_backup[@]}")
mr=$(median "${bare_restore[@]}"); mdr=$(median "${dk_restore[@]}")
# Each round's pair ran back to back, so the median of the per-round ratios is the steadier figure
# on a busy machine.
ratios() { local -n a=$1 b=$2; for i in "${!a[@]}"; do echo "${b[$i]} / ${a[$i]}" | bc -l; done; }
rb=$(median $(ratios bare_backup dk_backup)); rr=$(median $(ratios bare_restore dk_restore))
printf 'median backup:  bare %.2f s, dbkeeper %.2f s; ratio of medians %.3f, median ratio %.3f (goal <= 1.05)\n' \
  "$mb_" "$md" "$(echo "$md / $mb_" | bc -l)" "$rb"
printf 'median restore: bare %.2f s, dbkeeper %.2f s; ratio of medians %.3f, median ratio %.3f (goal <= 1.05)\n' \
  "$mr" "$mdr" "$(echo "$mdr / $mr" | bc -l)" "$rr"
