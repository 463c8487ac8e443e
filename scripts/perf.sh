#!/bin/bash
# Measures the numbers of README's "Performance" section on this machine.
#   scripts/perf.sh [build-dir]      (a Release build; Xvfb for the window numbers)
# Window figures are taken at scale 3 under a private Xvfb, as % of one
# core counting the program and the X server together, over the graphics
# act (10 s to 30 s of a run that presses Escape at 40 s), against the bare
# window (bench/window/bare_window.cpp): a plain SDL program that scales
# its picture into the window surface with SDL_BlitScaled. The start-up
# goals are printed last, as ratios against that program.
set -euo pipefail
BUILD=$(realpath "${1:-build/release}")
EXE=$BUILD/quasarium
BARE=$BUILD/bench/qs_bare_window
WORK=$(mktemp -d)
XVFB=""
RUNNING=""
cleanup() {
  [ -n "$RUNNING" ] && kill "$RUNNING" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== Frame composition against the copy baseline, and OPL rendering (medians of 9)"
"$BUILD/bench/qs_bench" --benchmark_filter='WholeFrame|PlainCopyAndClear|Music|ScanOut' \
  --benchmark_repetitions=9 --benchmark_report_aggregates_only=true 2>/dev/null | grep median

echo "== A full headless run: wall time against machine time, peak memory (median of 5)"
cd "$WORK"
for _ in 1 2 3 4 5; do
  /usr/bin/time -f "%e %M" "$EXE" --headless >/dev/null 2>>headless.txt
done
/usr/bin/time -f "%e s wall" "$EXE" --headless --capture cap >/dev/null 2>time.txt || true
echo "machine time $(awk 'END { printf "%.1f", $2 / 1e6 }' cap/frames.tsv) s," \
  "$(awk '{ print $1 }' headless.txt | median) s wall, $(awk '{ print $2 }' headless.txt | median) KiB peak"
echo "with --capture (every frame written, the sound synthesised): $(tail -n 1 time.txt)"
rm -rf cap

command -v Xvfb >/dev/null || { echo "(no Xvfb: no window figures)"; exit 0; }
# A display of its own: Xvfb takes a free one and writes its number, so
# that a run beside other X servers never meets one of theirs.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" </dev/null >/dev/null 2>&1 &
XVFB=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start: no window figures" >&2; exit 1; }
export DISPLAY=:$(cat "$WORK/display")
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
HZ=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
peak_kib() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }

# Starts a program in the background; its PID is in RUNNING.
start() {
  "$@" >/dev/null 2>&1 &
  RUNNING=$!
}
# CPU of RUNNING and of Xvfb from $1 s to $2 s after its start, in % of one
# core; the program's peak RSS (KiB) at the end of that span. Leaves the
# program running.
measure() {
  local from=$1 to=$2 a x b y
  sleep "$from"
  a=$(ticks "$RUNNING"); x=$(ticks "$XVFB")
  sleep "$(awk -v a="$from" -v b="$to" 'BEGIN { print b - a }')"
  b=$(ticks "$RUNNING"); y=$(ticks "$XVFB")
  awk -v p=$((b - a)) -v q=$((y - x)) -v s="$(awk -v a="$from" -v b="$to" 'BEGIN { print b - a }')" -v hz="$HZ" \
    -v kib="$(peak_kib "$RUNNING")" 'BEGIN { printf "%.1f %.1f %.1f %.1f\n", (p + q) / hz / s * 100, p / hz / s * 100, q / hz / s * 100, kib / 1024 }'
}
finish() {
  wait "$RUNNING" 2>/dev/null || true
  RUNNING=""
}

ROUNDS=${ROUNDS:-5}
echo "== Window against the bare window, scale 3: CPU over 10 s to 30 s (program + Xvfb), peak RSS (medians of $ROUNDS)"
for _ in $(seq "$ROUNDS"); do
  QS_RENDER_PATH=surface start "$EXE" --mute --keys 40000:esc
  measure 10 30 >>window-cpu.txt
  kill "$RUNNING" 2>/dev/null || true; finish
  start "$BARE" --scale 3 --seconds 31
  measure 10 30 >>bare-cpu.txt
  finish
done
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
for who in window bare; do
  echo "$who: $(column_median $who-cpu.txt 1)% ($(column_median $who-cpu.txt 2)% program," \
    "$(column_median $who-cpu.txt 3)% Xvfb), peak RSS $(column_median $who-cpu.txt 4) MiB;" \
    "each round: $(awk '{ printf "%s%% ", $1 }' $who-cpu.txt)"
done
echo "CPU ratio window / bare: $(awk -v a="$(column_median window-cpu.txt 1)" -v b="$(column_median bare-cpu.txt 1)" \
  'BEGIN { printf "%.2f", a / b }')"

echo "== First picture after the start, surface path (medians of 7)"
for _ in $(seq 7); do
  rm -f present.log
  t0=$(date +%s.%N)
  QS_RENDER_PATH=surface QS_PRESENT_LOG=present.log "$EXE" --mute >/dev/null 2>&1 &
  RUNNING=$!
  for _ in $(seq 100); do [ -s present.log ] && break; sleep 0.02; done
  kill "$RUNNING" 2>/dev/null || true; finish
  awk -v t0="$t0" '/^# first picture/ { printf "%.1f\n", ($7 - t0) * 1000 }' present.log >>window-first.txt
  t0=$(date +%s.%N)
  t1=$("$BARE" --seconds 0.3 | awk '{ print $6 }')
  awk -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f\n", (t1 - t0) * 1000 }' >>bare-first.txt
done
wf=$(median <window-first.txt)
bf=$(median <bare-first.txt)
echo "window: $wf ms, bare window: $bf ms, ratio $(awk -v a="$wf" -v b="$bf" 'BEGIN { printf "%.2f", a / b }')"

echo "== For comparison: the accelerated renderer on this machine's OpenGL (QS_RENDER_PATH=renderer)"
QS_RENDER_PATH=renderer start "$EXE" --mute --keys 40000:esc
read -r rtotal rprog rx rrss < <(measure 10 30)
kill "$RUNNING" 2>/dev/null || true; finish
echo "renderer: $rtotal% ($rprog% program, $rx% Xvfb), peak RSS $rrss MiB"

echo "== --version: CPU of one start (user + system, median of 5 rounds of 50 runs)"
for _ in 1 2 3 4 5; do
  /usr/bin/time -f "%U %S" sh -c 'i=0; while [ $i -lt 50 ]; do "$0" --version >/dev/null; i=$((i + 1)); done' "$EXE" \
    2>&1 | awk '{ printf "%.2f\n", ($1 + $2) * 1000 / 50 }' >>version-cpu.txt
done
vc=$(median <version-cpu.txt)

hr=$(awk '{ print $2 / 1024 }' headless.txt | median)
wr=$(column_median window-cpu.txt 4)
br=$(column_median bare-cpu.txt 4)
echo "== Start-up goals, against the plain SDL program (bench/window/bare_window.cpp)"
awk -v wf="$wf" -v bf="$bf" -v vc="$vc" -v hr="$hr" -v wr="$wr" -v br="$br" 'BEGIN {
  printf "first picture, surface path: %.1f ms against %.1f ms: %.2fx (goal <= 1.3x) %s\n", wf, bf, wf / bf, wf / bf <= 1.3 ? "ok" : "MISSED"
  printf "--version: %.2f ms of CPU (goal < 5 ms) %s\n", vc, vc < 5 ? "ok" : "MISSED"
  printf "peak RSS, headless run: %.1f MiB (goal <= 15 MB) %s\n", hr, hr * 1.048576 <= 15 ? "ok" : "MISSED"
  printf "peak RSS, window on the surface path: %.1f MiB against %.1f MiB: %.2fx (goal <= 1.5x) %s\n", wr, br, wr / br, wr / br <= 1.5 ? "ok" : "MISSED"
}'
