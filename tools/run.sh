#!/bin/sh
# Installs what is missing, builds TAKT.EXE and takt-pc, and runs the
# benchmark: by default in takt-pc in this terminal on the virtual clock as
# a 486DX at 33 MHz, the same figures on every run.
set -eu

usage() {
  cat <<'EOF'
usage: tools/run.sh [--results FILE] [TAKT-PC OPTIONS...]
       tools/run.sh --dosbox [--headless [--ghz F]] [--results FILE] [DOSBOX ARGUMENTS...]

  tools/run.sh                       486DX at 33 MHz on takt-pc's virtual clock
  tools/run.sh --clock real          takt-pc on the host's clock (figures of the emulator)
  tools/run.sh --dosbox --headless --results dosbox.json
                                     DOSBox without a display, screen printed, results kept

takt-pc: the run is --clock virtual --cpu 80486 --mhz 33; each --clock,
--cpu or --mhz given replaces its own part of that (--cpu 80386 --mhz 16:
the 80386 model at 16 MHz; --clock real: the host's clock, no model), the
other options go to takt-pc (build/takt-pc --help lists them). Keys come
from the terminal, or from stdin when that is a pipe
(printf '0.033\r\r' | tools/run.sh > run.txt); the text goes to a pipe
line by line (tools/run.sh | tee run.txt).

--dosbox: DOSBox with its own configuration (build/dosbox-takt.conf; yours
is left alone): cycles=max, 80x50 text, keyboard and screen in code page 866
(keyb ru 866); further arguments go to DOSBox. --headless runs it without a
display through the tests' key-stuffing and screen-dump route, types the
frequency F (default 3.0) and Enter, and prints the final screen.

--results FILE: also writes what the program showed to FILE (.json or .csv)
through build/takt-results, with the clock, model and rate of the run, the
timer ticks takt-pc lost in it (from its --stats, shown only when given) and
whether the calibration check held (line 2 against line 1). takt-pc's
messages then come after the run.

TAKT_BUILD=DIR: run the programs already built in DIR; nothing is installed
or built (for scripts and tests).
EOF
}

cd "$(dirname "$0")/.."
dosbox=0 headless=0 results="" ghz=3.0 clock="" cpu="" mhz="" pending=""
# The options of this script, and the clock choice it completes; the rest
# go on to takt-pc or DOSBox.
for a in "$@"; do
  shift
  if [ -n "$pending" ]; then
    case "$pending" in
      results) results=$a ;;
      ghz) ghz=$a ;;
      clock) clock=$a; set -- "$@" "$a" ;;
      cpu) cpu=$a; set -- "$@" "$a" ;;
      mhz) mhz=$a; set -- "$@" "$a" ;;
    esac
    pending=""
    continue
  fi
  case "$a" in
    -h|--help) usage; exit 0 ;;
    --dosbox) dosbox=1 ;;
    --headless) headless=1 ;;
    --results=*) results=${a#--results=} ;;
    --ghz=*) ghz=${a#--ghz=} ;;
    --results|--ghz) pending=${a#--} ;;
    --clock=*) clock=${a#--clock=}; set -- "$@" "$a" ;;
    --cpu=*) cpu=${a#--cpu=}; set -- "$@" "$a" ;;
    --mhz=*) mhz=${a#--mhz=}; set -- "$@" "$a" ;;
    --clock|--cpu|--mhz) pending=${a#--}; set -- "$@" "$a" ;;
    *) set -- "$@" "$a" ;;
  esac
done
case "$pending" in
  results|ghz) echo "run.sh: --$pending needs a value (see --help)" >&2; exit 2 ;;
esac
if [ "$headless" = 1 ] && [ "$dosbox" = 0 ]; then
  echo "run.sh: --headless is for --dosbox (see --help)" >&2
  exit 2
fi
if [ "$dosbox" = 1 ] && [ "$headless" = 0 ] && [ -n "$results" ]; then
  echo "run.sh: --results needs --headless with --dosbox (the screen is read back from a dump)" >&2
  exit 2
fi

if [ -n "${TAKT_BUILD:-}" ]; then
  build=$TAKT_BUILD
else
  build=build
  tools/install-debian-packages.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target takt_exe takt-pc takt-results >/dev/null
fi

# What the program showed, as screen text, into the results file; the
# further arguments describe the machine.
write_results() {
  text=$1
  shift
  "$build/takt-results" "$@" "$text" "$results"
  echo "run.sh: results in $results" >&2
}

if [ "$dosbox" = 1 ]; then
  export PYTHONPATH="$PWD/tests/support${PYTHONPATH:+:$PYTHONPATH}"
  if [ "$headless" = 1 ]; then
    screen=$(mktemp)
    trap 'rm -f "$screen" "$screen.text"' EXIT
    python3 -m takttest.dosbox_run "$build/TAKT.EXE" --rows50 --timeout 900 \
      --keys "$ghz\\r\\r" >"$screen"
    cat "$screen"
    if [ -n "$results" ]; then
      # The screen's rows without the row numbers the dump prints them with.
      sed -n 's/^ *[0-9]*|//p' "$screen" >"$screen.text"
      write_results "$screen.text" --machine "DOSBox, cycles=max"
      rm -f "$screen.text"
    fi
    exit 0
  fi
  # The interactive run: the same helper that sets 80x50 as in the tests.
  mkdir -p "$build/dosbox-c"
  cp "$build/TAKT.EXE" "$build/dosbox-c/TAKT.EXE"
  python3 -c 'import sys; from pathlib import Path; from takttest.dosbox_run import assemble_helper
assemble_helper("MODE50", Path(sys.argv[1]))' "$build/dosbox-c"
  conf=$build/dosbox-takt.conf
  python3 -c 'import sys; from takttest.dosbox_run import CONF_SETTINGS; sys.stdout.write(CONF_SETTINGS)' >"$conf"
  cat >>"$conf" <<EOF

[autoexec]
@echo off
mount c "$(cd "$build" && pwd)/dosbox-c" >nul
c:
keyb ru 866
MODE50
TAKT
EOF
  exec dosbox -conf "$conf" "$@"
fi

# The default choice, completed where the options leave it open.
if [ -z "$clock" ] || [ "$clock" = virtual ]; then
  [ -n "$mhz" ] || { mhz=33; set -- --mhz 33 "$@"; }
  [ -n "$cpu" ] || { cpu=80486; set -- --cpu 80486 "$@"; }
  [ -n "$clock" ] || { clock=virtual; set -- --clock virtual "$@"; }
  case "$cpu" in
    80486) processor=486DX ;;
    uniform) processor="uniform CPU" ;;
    *) processor=$cpu ;;
  esac
  # The frequency in GHz as the program wants it typed. The banner is also
  # the status line until the first timed run: within 79 columns.
  typed=$(awk -v m="$mhz" 'BEGIN { if (m ~ /^[0-9]+(\.[0-9]+)?$/) printf "%.10g", m / 1000 }')
  banner="takt-pc: an emulated $processor at $mhz MHz, virtual clock: type ${typed:-MHz/1000} and Enter"
  machine="--clock virtual --cpu $cpu --mhz $mhz"
else
  banner="takt-pc on the host's clock, figures of the emulator: type the host's GHz"
  machine="--clock $clock"
fi
# TAKT.EXE prints one report line per test of its catalogue (the test rows
# of driver/Catalogue.tsv): the status line counts them.
reports=$(grep -c "^$(printf 'test\t')" driver/Catalogue.tsv)
echo "$banner" >&2
if [ -z "$results" ]; then
  exec "$build/takt-pc" --progress "$reports" --banner "$banner" "$@" "$build/TAKT.EXE"
fi
# The program's text for takt-results: the transcript in a terminal, the
# plain text (also shown) when stdout is a pipe or a file. takt-pc's stderr
# is kept for the ticks its --stats counts lost, and shown after the run
# (its --stats only when asked for).
text=$(mktemp)
trap 'rm -f "$text" "$text.status" "$text.err"' EXIT
stats_asked=0
for a in "$@"; do
  if [ "$a" = --stats ]; then stats_asked=1; fi
done
status=0
if [ -t 1 ]; then
  "$build/takt-pc" --progress "$reports" --banner "$banner" --stats --transcript "$text" "$@" "$build/TAKT.EXE" \
    2>"$text.err" || status=$?
else
  { "$build/takt-pc" --progress "$reports" --banner "$banner" --stats "$@" "$build/TAKT.EXE" 2>"$text.err" ||
    echo $? >"$text.status"; } | tee "$text"
  if [ -s "$text.status" ]; then status=$(cat "$text.status"); fi
fi
awk -v asked="$stats_asked" '
  /^takt-pc stats:/ { stats = 1 }
  stats && !/^takt-pc stats:/ && !/^  / { stats = 0 }
  asked || !stats' "$text.err" >&2
if [ "$status" -ne 0 ]; then exit "$status"; fi
lost=$(awk '$1 == "irq0" && $4 == "lost" { print $5; exit }' "$text.err")
if [ -z "$lost" ]; then
  echo "run.sh: takt-pc's --stats gave no lost-tick count" >&2
  exit 1
fi
# shellcheck disable=SC2086
write_results "$text" --machine "takt-pc $*" $machine --lost-ticks "$lost"
