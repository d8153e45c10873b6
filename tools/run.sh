#!/bin/sh
# Installs what is missing, builds TAKT.EXE and takt-pc, and runs the
# benchmark: by default in takt-pc in this terminal on the virtual clock as
# a 486DX at 33 MHz, the same figures on every run.
set -eu

usage() {
  cat <<'EOF'
usage: tools/run.sh [--ghz F] [--results FILE] [TAKT-PC OPTIONS...]
       tools/run.sh --dosbox [--headless [--ghz F]] [--results FILE] [DOSBOX ARGUMENTS...]

  tools/run.sh                       486DX at 33 MHz on takt-pc's virtual clock
  tools/run.sh --clock real          takt-pc on the host's clock (figures of the emulator)
  tools/run.sh --ghz 0.033 --results run.json
                                     unattended: 0.033 and both Enters typed, results kept
  tools/run.sh --dosbox --headless --results dosbox.json
                                     DOSBox without a display, screen printed, results kept

takt-pc: the run is --clock virtual --cpu 80486 --mhz 33; each --clock,
--cpu or --mhz given replaces its own part of that (--cpu 80386 --mhz 16:
the 80386 model at 16 MHz; --clock real: the host's clock, no model), the
other options go to takt-pc (build/takt-pc --help lists them). Keys come
from the terminal, or from stdin when that is a pipe
(printf '0.033\r\r' | tools/run.sh > run.txt); the text goes to a pipe
line by line as the program's lines (tools/run.sh | tee run.txt). The
program asks for the clock in GHz (0.033 for 33 MHz: a decimal point, not a
comma) and Enter, and at the end waits for Enter again.

--ghz F: types F and Enter at the prompt and Enter at the end, for a run
without anyone at the keyboard (takt-pc's --keys types any keys).

--dosbox: DOSBox with its own configuration (build/dosbox-takt.conf; yours
is left alone): cycles=max, 80x50 text, keyboard and screen in code page 866
(keyb ru 866); further arguments go to DOSBox. --headless runs it without a
display through the tests' key-stuffing and screen-dump route, types the
frequency F (default 3.0) and Enter, says how long it has run meanwhile,
and prints the final screen's text. Without --headless it needs a display.

--results FILE: also writes what the program showed to FILE (.json or .csv,
in a folder that exists and can be written: checked before the run) through
build/takt-results, with the clock, model and rate of the run, the timer
ticks takt-pc lost in it (from its --stats-file) and whether the calibration
check held (line 2 against line 1). Where the run or takt-results fails,
what the program showed stays in a file beside FILE, named then.

TAKT_BUILD=DIR: run the programs already built in DIR; nothing is installed
or built (for scripts and tests).
EOF
}

cd "$(dirname "$0")/.."
dosbox=0 headless=0 results="" ghz="" clock="" cpu="" mhz="" keys=0 pending=""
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
    --keys|--keys=*) keys=1; set -- "$@" "$a" ;;
    *) set -- "$@" "$a" ;;
  esac
done
fail() {
  echo "run.sh: $*" >&2
  exit 2
}
case "$pending" in
  results|ghz) fail "--$pending needs a value (see --help)" ;;
esac
if [ "$headless" = 1 ] && [ "$dosbox" = 0 ]; then
  fail "--headless is for --dosbox (see --help)"
fi
if [ "$dosbox" = 1 ] && [ "$headless" = 0 ] && [ -n "$results" ]; then
  fail "--results needs --headless with --dosbox (the screen is read back from a dump)"
fi
if [ "$dosbox" = 1 ] && [ "$headless" = 0 ] && [ -n "$ghz" ]; then
  fail "--ghz needs --headless with --dosbox (in DOSBox's window you type it)"
fi
if [ -n "$ghz" ]; then
  # The program reads a decimal point only: 0,033 ends it with error 106.
  printf '%s\n' "$ghz" | grep -Eq '^[0-9]*\.?[0-9]+$' ||
    fail "--ghz takes the clock in GHz with a decimal point (0.033 for 33 MHz), not $ghz"
  if [ "$keys" = 1 ]; then fail "--ghz types the keys itself: give it or takt-pc's --keys, not both"; fi
fi
if [ -n "$results" ]; then
  # Checked now, not after a run of a minute or more.
  case "$results" in
    *.json|*.csv) ;;
    *) fail "--results: the file ends in .json or .csv: $results" ;;
  esac
  folder=$(dirname -- "$results")
  if [ -d "$results" ]; then fail "--results: $results is a folder"; fi
  if [ ! -d "$folder" ]; then fail "--results: no folder $folder"; fi
  if [ ! -w "$folder" ]; then fail "--results: cannot write in $folder"; fi
fi
if [ "$dosbox" = 1 ] && [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${SDL_VIDEODRIVER:-}" ]; then
  fail "--dosbox needs a display (DISPLAY is not set): --dosbox --headless runs DOSBox without one"
fi

if [ -n "${TAKT_BUILD:-}" ]; then
  build=$TAKT_BUILD
else
  build=build
  tools/install-debian-packages.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Everything the README's commands use: the program and takt-pc, the
  # results tools (plot-results --published reads TAKT.elf through
  # takt-elf), and the boot image.
  cmake --build build -j "$(nproc)" --target takt_exe takt-pc takt-results takt-elf boot_images >/dev/null
fi

# What the program showed, as screen text, into the results file; the
# further arguments describe the machine. False, after takt-results' own
# message, where it cannot be written.
write_results() {
  text=$1
  shift
  "$build/takt-results" "$@" "$text" "$results" || return 1
  echo "run.sh: results in $results" >&2
}

if [ "$dosbox" = 1 ]; then
  export PYTHONPATH="$PWD/tests/support${PYTHONPATH:+:$PYTHONPATH}"
  if [ "$headless" = 1 ]; then
    screen=$(mktemp)
    trap 'rm -f "$screen"' EXIT
    python3 -m takttest.dosbox_run "$build/TAKT.EXE" --rows50 --timeout 900 --plain \
      --keys "${ghz:-3.0}\\r\\r" >"$screen" &
    dosbox_pid=$!
    # Nothing shows until DOSBox ends: say meanwhile that it runs.
    started=$(date +%s)
    if [ -t 2 ]; then
      while kill -0 "$dosbox_pid" 2>/dev/null; do
        printf '\rrun.sh: DOSBox runs TAKT.EXE without a display, %s s so far (its screen comes at the end)' \
          "$(($(date +%s) - started))" >&2
        sleep 1
      done
      printf '\r\033[K' >&2
    else
      echo "run.sh: DOSBox runs TAKT.EXE without a display (its screen comes at the end)" >&2
    fi
    status=0
    wait "$dosbox_pid" || status=$?
    cat "$screen"
    if [ "$status" -ne 0 ]; then exit "$status"; fi
    echo "run.sh: DOSBox ran for $(($(date +%s) - started)) s" >&2
    if [ -n "$results" ]; then
      write_results "$screen" --machine "DOSBox, cycles=max" || exit 3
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

# takt-pc's own options, refused now where they are wrong, before the
# banner below says what the run will be (--version stops it there).
"$build/takt-pc" --version "$@" >/dev/null || exit $?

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
  # The frequency in GHz as the program wants it typed.
  typed=$(awk -v m="$mhz" 'BEGIN { printf "%.10g", m / 1000 }')
  machine="--clock virtual --cpu $cpu --mhz $mhz"
  run="$processor at $mhz MHz, virtual clock"
else
  typed="the host's GHz"
  machine="--clock $clock"
  run="on the host's clock, the emulator's figures"
fi
# The run as the results file describes it: the options that choose it.
described="takt-pc $*"
if [ -n "$ghz" ]; then
  set -- --keys "$ghz\\r\\r" "$@"
  ask="typing $ghz Enter, at the end Enter"
else
  ask="type $typed Enter, at the end Enter"
fi
# The banner is also the status line until the first timed run: within 79
# columns, the run's description shortened where it would not fit.
banner="takt-pc: $run: $ask"
if [ "${#banner}" -gt 79 ]; then banner="takt-pc: ${run%%,*}: $ask"; fi
if [ "${#banner}" -gt 79 ]; then banner="takt-pc: $ask"; fi
# TAKT.EXE prints one report line per test of its catalogue (the test rows
# of driver/Catalogue.tsv), doubling each test's timed runs until one lasts
# a second, two for the first (the calibration), three for the jumps
# (group 7): the status line counts the lines and works out the time left.
progress=$(awk -F '\t' '
  $1 == "test" {
    s = ++n == 1 ? 2 : $3 == 7 ? 3 : 1
    if (s == last) count++
    else { if (count) { plan = plan sep count "x" last; sep = "," } last = s; count = 1 }
  }
  END { print plan sep count "x" last }' driver/Catalogue.tsv)
# Each test's host time in the last whole run of these options, for the
# time left of the next one (takt-pc writes it at the end of every whole
# run); a file per choice of options, in the build folder.
record="$build/time-left-$(printf '%s' "$*" | cksum | cut -d ' ' -f 1).txt"
# The default choice's first run starts from a record kept here, measured
# on the default backend: the tests' shares of a run's host time differ a
# hundredfold, which nothing seen early in a run can tell, and the run's
# own pace scales the record to this host.
if [ ! -f "$record" ] && [ "$*" = "--clock virtual --cpu 80486 --mhz 33" ]; then
  cp tools/time-left-default.txt "$record"
fi
set -- --progress-record "$record" "$@"
# After run-time error 106: a frequency the program cannot read.
hint_106() {
  if [ "$1" = 106 ]; then
    echo "run.sh: error 106: the clock is typed in GHz with a decimal point (0.033 for 33 MHz, not 0,033)" >&2
  fi
}
echo "$banner" >&2
status=0
if [ -z "$results" ]; then
  "$build/takt-pc" --progress "$progress" --banner "$banner" "$@" "$build/TAKT.EXE" || status=$?
  hint_106 "$status"
  exit "$status"
fi
# The program's text for takt-results, beside the results file until that
# is written: the transcript in a terminal, the plain text (also shown)
# when stdout is a pipe or a file. The lost ticks come from the statistics
# in a file of their own, so that stderr stays the terminal's.
text=$(mktemp "$results.run-XXXXXX")
stats=$(mktemp "$results.stats-XXXXXX")
trap 'rm -f "$stats" "$stats.status"' EXIT
keep_text() {
  echo "run.sh: what the program showed is kept in $text ($build/takt-results $text $results makes the file)" >&2
}
if [ -t 1 ]; then
  "$build/takt-pc" --progress "$progress" --banner "$banner" --stats-file "$stats" --transcript "$text" "$@" \
    "$build/TAKT.EXE" || status=$?
else
  { "$build/takt-pc" --progress "$progress" --banner "$banner" --stats-file "$stats" "$@" "$build/TAKT.EXE" ||
    echo $? >"$stats.status"; } | tee "$text"
  if [ -s "$stats.status" ]; then status=$(cat "$stats.status"); fi
fi
if [ "$status" -ne 0 ]; then
  hint_106 "$status"
  keep_text
  exit "$status"
fi
lost=$(awk '$1 == "irq0" && $4 == "lost" { print $5; exit }' "$stats")
if [ -z "$lost" ]; then
  echo "run.sh: takt-pc's --stats-file gave no lost-tick count" >&2
  keep_text
  exit 1
fi
# shellcheck disable=SC2086
if ! write_results "$text" --machine "$described" $machine --lost-ticks "$lost"; then
  keep_text
  exit 3
fi
rm -f "$text"
