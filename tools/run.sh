#!/bin/sh
# Installs what is missing, builds TAKT.EXE and takt-pc, and runs the
# benchmark in the emulated PC in this terminal; further arguments go to
# takt-pc (say, --clock virtual --mhz 5). With --dosbox it runs in DOSBox.
set -eu
cd "$(dirname "$0")/.."
tools/install-debian-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target takt_exe takt-pc >/dev/null
if [ "${1:-}" = "--dosbox" ]; then
  exec dosbox -exit build/TAKT.EXE
fi
exec build/takt-pc "$@" build/TAKT.EXE
