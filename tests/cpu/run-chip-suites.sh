#!/bin/sh
# Runs the whole real-chip suites on the processor core and prints the pass
# count per opcode file: from bare git copies of the two repositories (as
# fetched onto a machine) or from folders already holding the opcode files.
#
#   tests/cpu/run-chip-suites.sh BUILD_DIR 8086_SOURCE 80286_SOURCE
#
# A source is a git directory (its v1/ or v1_real_mode/ is extracted) or a
# folder of opcode files. The 80286 suite's MOO files are converted with
# the suite's own tools/moo2json.py. Files missing from a copy are skipped.
set -eu

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR 8086_SOURCE 80286_SOURCE" >&2
  exit 2
fi
build=$1
run=$build/chip-suite-run
if [ ! -x "$run" ]; then
  echo "$0: $run not built (cmake --build $build --target chip-suite-run)" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# extract SOURCE FOLDER DEST: the folder's files from a git copy, or a link.
extract() {
  if git --git-dir="$1" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    mkdir -p "$3"
    for f in $(git --git-dir="$1" ls-tree --name-only HEAD "$2/"); do
      if git --git-dir="$1" cat-file -e "HEAD:$f" 2>/dev/null; then
        git --git-dir="$1" show "HEAD:$f" >"$3/$(basename "$f")"
      else
        echo "not in the copy: $f" >&2
      fi
    done
    git --git-dir="$1" show HEAD:tools/moo2json.py >"$work/moo2json.py" 2>/dev/null || true
    git --git-dir="$1" show HEAD:revocation_list.txt >"$3/revocation_list.txt" 2>/dev/null || true
  else
    ln -s "$(cd "$1" && pwd)" "$3"
  fi
}

status=0
extract "$2" v1 "$work/8086"
[ -f "$work/8086/metadata.json" ] || cp "$here/chip-suites/8086/metadata.json" "$work/8086/"
echo "== 8086"
"$run" 8086 "$work/8086" || status=1

extract "$3" v1_real_mode "$work/80286moo"
if ls "$work/80286moo"/*.MOO* >/dev/null 2>&1; then
  mkdir -p "$work/80286"
  python3 "$work/moo2json.py" "$work/80286moo" "$work/80286" >/dev/null
  cp "$work/80286moo/revocation_list.txt" "$work/80286/" 2>/dev/null || true
else
  ln -s "$work/80286moo" "$work/80286"
fi
[ -f "$work/80286/metadata.json" ] || cp "$here/chip-suites/80286/metadata.json" "$work/80286/"
echo "== 80286"
"$run" 80286 "$work/80286" || status=1
exit $status
