#!/bin/sh
# Installs every Debian 12 package that the build, the run command and the tests need.
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config git
qt6-base-dev qt6-serialport-dev libqt6serialport6 qt6-translations-l10n
libmariadb-dev libcrypto++-dev libcurl4-openssl-dev libssl-dev
mariadb-server mariadb-client galera-4 mariadb-backup socat
libgtest-dev libgmock-dev googletest libbenchmark-dev
fonts-wqy-zenhei xvfb x11-apps imagemagick clang libclang-rt-14-dev clang-format-14 ccache procps python3 locales"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
# wine takes a program's code pages from the locale: the Windows tests run some in zh_CN (936).
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
