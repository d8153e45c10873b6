#!/bin/bash
# Runs the proof's whole run of every model on takt-pc's own processor core
# (--backend core) instead of the default backend; the suite itself runs
# only the 80486 there (proof.figures.core.80486). The core executes the
# 8086, 80186 and 80286 as those chips, so on their models TAKT.EXE stops at
# its own processor check (status 1) until it runs on them.
# Usage: tests/proof/core-backend.sh [BUILD]   (BUILD defaults to ./build)
set -euo pipefail
build=${1:-build}
TAKT_PC_BACKEND=core exec ctest --test-dir "$build" -j6 --output-on-failure -R '^proof\.figures\.(uniform|8086|80186|80286|80386|80486)$'
