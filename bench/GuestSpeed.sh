#!/bin/bash
# Prints takt-pc's guest speed in millions of instructions per second for
# the two benchmark kernels of Bench.com, with ticks at 1 kHz, for both
# clocks. Figures only: it never fails on time.
# Usage: GuestSpeed.sh TAKT-PC BENCH.COM [--check]
# --check runs a few passes of each and only checks that they complete.
set -euo pipefail
pc=$1
guest=$2
check=${3:-}

now() { date +%s.%N; }

# run CLOCK KIND PASSES(hex): prints wall seconds; checks status and output.
run() {
  local start end out
  start=$(now)
  out=$("$pc" --clock "$1" "$guest" "$2" "$3")
  end=$(now)
  if ! [[ $out =~ ^[0-9A-F]{4}$ ]]; then
    echo "unexpected output from $1 $2 $3: $out" >&2
    exit 1
  fi
  echo "$start $end $((16#$out))"
}

if [[ $check == --check ]]; then
  for clock in real virtual; do
    for kind in m s l; do
      run "$clock" "$kind" 000A > /dev/null
    done
  done
  echo "1 passed, 0 failed"
  exit 0
fi

printf '%-8s %-30s %12s %8s %8s %7s\n' clock kernel instructions seconds MIPS ticks
for clock in real virtual; do
  for kind in m s l; do
    case $kind in
      m) passes=65535; per=2005; name="CLI + 2000 x MOV AX,BX + STI" ;;
      s) passes=400; per=4004; name="2000 x (store, ADD DI,2)" ;;
      l) passes=8000; per=2004; name="1000 x (DEC DX, JNZ)" ;;
    esac
    read -r s0 e0 _ < <(run "$clock" "$kind" 0001)
    read -r s1 e1 ticks < <(run "$clock" "$kind" "$(printf '%04X' "$passes")")
    awk -v c="$clock" -v n="$name" -v p="$passes" -v per="$per" -v s0="$s0" -v e0="$e0" -v s1="$s1" -v e1="$e1" -v t="$ticks" \
      'BEGIN { i = (p - 1) * per; sec = (e1 - s1) - (e0 - s0); if (sec <= 0) sec = 1e-9;
               printf "%-8s %-30s %12d %8.3f %8.1f %7d\n", c, n, i, sec, i / sec / 1e6, t }'
  done
done
