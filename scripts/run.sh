#!/bin/bash
# Installs dependencies, builds the installation folder build/dist (not the tests), and runs
# the suite on its embedded default: the private database server of that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh dist
scripts/db.sh start
dist=build/dist
# Point the programs at the local server, as hostpick would.
"$dist/miscrypt" server-address --set 127.0.0.1 --dir "$dist" || true
echo "Installation folder: $dist"
echo "Stored server address: $("$dist/miscrypt" server-address --dir "$dist" 2>&1 || true)"
# The SMS service in the foreground: a queued message leaves through a local stand-in gateway.
scripts/sms-demo.sh --dist "$dist" || echo "The SMS service demonstration did not complete (see above)."
echo "Run the SMS service yourself with: $dist/TorvanixSMS   (stop it with Ctrl+C)"
echo "Stop the database server with: scripts/db.sh stop"
