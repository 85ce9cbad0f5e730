#!/bin/bash
# Installs dependencies, builds the tests with the installation folder they run, starts a
# throw-away database server on port 4600 and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh all_tests
if scripts/db.sh status; then
  echo "test.sh: a database server already answers on port ${MIS_DB_PORT:-4600}; stop it first (scripts/db.sh stop)" >&2
  exit 1
fi
datadir=$(mktemp -d /tmp/mis-testdb.XXXXXX)
# The tests labelled "cluster" use a three-node Galera cluster of their own (scripts/cluster.sh).
export MIS_CLUSTER_DIR=$(mktemp -d /tmp/mis-cluster.XXXXXX)
cleanup() {
  scripts/db.sh stop --datadir "$datadir" >/dev/null 2>&1 || true; rm -rf "$datadir"
  scripts/cluster.sh destroy >/dev/null 2>&1 || true
}
trap cleanup EXIT
scripts/db.sh start --datadir "$datadir"
export MIS_TEST_DATADIR="$datadir"
scripts/cluster.sh start
export MIS_TEST_CLUSTER_PORT=${MIS_CLUSTER_PORT:-4630}
status=0
# Tests that share the database run one at a time; the others in parallel.
ctest --test-dir build --output-on-failure -LE db -j"$(nproc)" || status=1
ctest --test-dir build --output-on-failure -L db -j1 || status=1
exit $status
