#!/bin/bash
# Measures the numbers of README's "Performance" section on this machine.
#   scripts/perf.sh [build-dir]      (a Release build; Xvfb for the window numbers)
set -euo pipefail
BUILD=$(realpath "${1:-build/release}")
EXE=$BUILD/quasarium
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"; [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null || true' EXIT

echo "== Frame composition against the copy baseline, and OPL rendering (medians of 9)"
"$BUILD/bench/qs_bench" --benchmark_filter='WholeFrame|PlainCopyAndClear|Music|ScanOut' \
  --benchmark_repetitions=9 --benchmark_report_aggregates_only=true 2>/dev/null | grep median

echo "== A full headless run: wall time against machine time, peak memory"
cd "$WORK"
/usr/bin/time -f "%e s wall, %M KiB peak" "$EXE" --headless >/dev/null 2>time.txt || true
"$EXE" --headless --capture cap >/dev/null
echo "machine time $(awk 'END { printf "%.1f", $2 / 1e6 }' cap/frames.tsv) s, $(tail -n 1 time.txt)"

if command -v Xvfb >/dev/null; then
  echo "== A window run: CPU during the graphics act (10 s to 30 s), peak memory"
  export DISPLAY=:$((80 + $$ % 100))
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  sleep 1
  /usr/bin/time -f "%e s wall, %U s user, %S s system, %M KiB peak" -o window-time.txt \
    "$EXE" --mute --keys 40000:esc >/dev/null 2>&1 &
  sleep 0.5
  pid=$(pgrep -n -f "$EXE --mute --keys 40000:esc")
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  sleep 9.5
  a=$(ticks)
  sleep 20
  b=$(ticks)
  echo "graphics act: $(awk -v a="$a" -v b="$b" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", (b - a) / hz / 20 * 100 }')% of one core"
  wait "$!" 2>/dev/null || wait
  echo "whole window run: $(cat window-time.txt)"
fi
