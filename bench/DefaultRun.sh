#!/bin/bash
# Prints the host time of the default tools/run.sh run (TAKT.EXE in takt-pc
# as a 486DX at 33 MHz on the virtual clock, 0.033 typed), the figure the
# README gives: for each of RUNS runs the wall time of the whole run.sh, the
# processor time it took (user and system, which a busy machine hardly
# changes) and takt-pc's own host time (--stats); then the medians. The
# programs of BUILD are run as they are; nothing is built. Figures only: it
# never fails on time.
# Usage: DefaultRun.sh BUILD [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-3}
run_sh="$(cd "$(dirname "$0")/.." && pwd)/tools/run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%4s %8s %8s %8s\n' run wall-s cpu-s host-s
for ((i = 1; i <= runs; ++i)); do
  TIMEFORMAT='%R %U %S'
  { time { printf '0.033\r\r' | TAKT_BUILD=$build "$run_sh" --stats >/dev/null 2>"$work/stderr"; }; } 2>"$work/time"
  read -r wall user sys <"$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
  host=$(awk '$1 == "host" && $2 == "time" { printf "%.1f", $3; exit }' "$work/stderr")
  printf '%4d %8.1f %8s %8s\n' "$i" "$wall" "$cpu" "$host"
  echo "$wall" >>"$work/walls"
  echo "$cpu" >>"$work/cpus"
done
printf 'median of %d runs: wall %.1f s, processor %s s; load average %s\n' "$runs" "$(median <"$work/walls")" \
  "$(median <"$work/cpus")" "$(cut -d' ' -f1-3 /proc/loadavg)"
