#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing and can be
# installed (Debian packages, as root or through sudo). What cannot be installed
# is reported; the tests that need it are then skipped with a message.
set -u
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake ninja-build g++ libgtest-dev libncurses-dev python3 python3-dbfread python3-dbf python3-networkx python3-igraph gdal-bin bc time; do
  have_pkg "$p" || need+=("$p")
done
[ "${CORVANT_FUZZ:-0}" = 1 ] && for p in clang libclang-rt-14-dev; do have_pkg "$p" || need+=("$p"); done  # make fuzz
[ ${#need[@]} -eq 0 ] && exit 0
echo "setup: installing ${need[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then SUDO="sudo -n"; else
    echo "setup: not root and no sudo: cannot install ${need[*]}; tests that need them are skipped"; exit 0
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null 2>&1 || true
for p in "${need[@]}"; do
  $SUDO apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1 \
    || echo "setup: could not install $p; tests that need it are skipped"
done
exit 0
