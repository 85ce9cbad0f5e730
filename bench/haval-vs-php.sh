#!/bin/bash
# HAVAL-256/5 over one 256 MiB file: miscrypt hash (the workbench's variant, padding byte 0x80)
# against PHP's hash extension (published padding; the same compression work).
#   bench/haval-vs-php.sh [--dist DIR]     needs php-cli
set -euo pipefail
dist=$(cd "$(dirname "$0")/.." && pwd)/build/dist
[ "${1:-}" = --dist ] && dist=$2
command -v php >/dev/null || { echo "php-cli is needed (apt-get install php-cli)" >&2; exit 2; }
file=$(mktemp /tmp/haval-bench.XXXXXX); trap 'rm -f "$file"' EXIT
head -c $((256 * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null # into the page cache for both
best() { local b=""; for _ in 1 2 3; do
  local s=$(date +%s.%N); "$@" >/dev/null; local e=$(date +%s.%N)
  local t=$(echo "$e - $s" | bc); if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi; done; echo "$b"; }
ours=$(best "$dist/miscrypt" hash --algorithm haval "$file")
php=$(best php -r 'echo hash_file("haval256,5", $argv[1]);' "$file")
printf 'miscrypt hash --algorithm haval: %.3f s (%.0f MiB/s)\n' "$ours" "$(echo "256 / $ours" | bc -l)"
printf 'php hash_file haval256,5:        %.3f s (%.0f MiB/s)\n' "$php" "$(echo "256 / $php" | bc -l)"
printf 'ratio php/ours: %.2f (above 1: ours is faster)\n' "$(echo "$php / $ours" | bc -l)"
