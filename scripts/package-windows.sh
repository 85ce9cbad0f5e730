#!/bin/bash
# Packs the Windows installation folder into a zip for a Windows machine: the programs, the DLLs
# and plugins they load, Qt's Chinese texts, Data\my.ini and the empty Data\Bin and
# Data\MISData folders that the database server package fills. The administrator unpacks it
# beside the management application and the server package, then runs Install.exe.
#
#   scripts/package-windows.sh [ZIP]    (default build/win64/mis-win64.zip)
#
# Takes build/win64/dist (cmake --preset win64 && cmake --build --preset win64), or the dist
# folder of the build MIS_WIN_BUILD names (a folder under the checkout). What runs of
# the programs leave there (MIS.ini, the receive spool, the outgoing journal, job files, logs)
# stays out; programs and DLLs lose their debugging information.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MIS_WIN_BUILD:-build/win64}
dist=$build/dist
out=$(realpath -m "${1:-$build/mis-win64.zip}")
for f in Install.exe UnInstall.exe TorvanixSMS.exe dbkeeper.exe hostpick.exe Data/my.ini; do
  [ -f "$dist/$f" ] || { echo "package-windows.sh: $dist/$f is missing; build the win64 preset first" >&2; exit 2; }
done

stage=$(mktemp -d /tmp/mis-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/Data/Bin" "$stage/Data/MISData"
cp "$dist"/*.exe "$dist"/*.dll "$stage/"
for folder in platforms styles imageformats plugin translations; do
  [ ! -d "$dist/$folder" ] || cp -r "$dist/$folder" "$stage/"
done
cp "$dist/Data/my.ini" "$stage/Data/"
[ ! -f "$dist/logo.jpg" ] || cp "$dist/logo.jpg" "$stage/"
find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-debug {} +

rm -f "$out"
mkdir -p "$(dirname "$out")"
(cd "$stage" && cmake -E tar cf "$out" --format=zip -- *)
echo "package-windows.sh: $out ($(du -h "$out" | cut -f1))"
