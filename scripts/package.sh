#!/usr/bin/env bash
# Sets up, builds and makes the release packages:
#   build/linux/packages/tavrel_<version>_amd64.deb
#   build/windows/packages/tavrel-<version>-windows-x64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh linux windows
(cd build/linux && cpack >/dev/null)
(cd build/windows && cpack >/dev/null)
ls -1 "$PWD"/build/linux/packages/tavrel_*.deb "$PWD"/build/windows/packages/tavrel-*.zip
