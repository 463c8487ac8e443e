#!/bin/bash
# Speed and peak memory of --record and --capture for the default run, as
# multiples of real time, pinned to two cores (the medians of RUNS runs).
#   scripts/record-speed.sh [build-dir] [runs] [cores]
# cores: a taskset list, default "0,1"; "all" for no pinning.
set -euo pipefail
BUILD=$(realpath "${1:-build/release}")
RUNS=${2:-5}
CORES=${3:-0,1}
EXE=$BUILD/quasarium
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
pin=()
[ "$CORES" = all ] || pin=(taskset -c "$CORES")

# The machine time of the default run: the end of its last refresh.
"$EXE" --headless --capture ref >/dev/null
machine=$(awk 'END { printf "%.6f", ($1 + 1) * 14368000000 / 1007 / 1e9 }' ref/frames.tsv)
rm -rf ref
echo "default run: $machine s of machine time; cores: $CORES; medians of $RUNS runs"

measure() {  # label, then the command's arguments
  local label=$1
  shift
  local walls=() mems=()
  for _ in $(seq "$RUNS"); do
    rm -rf cap out.*
    /usr/bin/time -f "%e %M" -o t.txt "${pin[@]}" "$EXE" "$@" >/dev/null 2>/dev/null
    read -r wall mem <t.txt
    walls+=("$wall")
    mems+=("$mem")
  done
  local w m
  w=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  m=$(printf '%s\n' "${mems[@]}" | sort -g | tail -n 1)
  awk -v l="$label" -v w="$w" -v s="$machine" -v m="$m" -v all="${walls[*]}" \
    'BEGIN { printf "%-34s %6.2f s wall (%s)  %5.1fx real time  peak %.0f MiB\n", l, w, all, s / w, m / 1024 }'
}

measure "--capture DIR (PNG + WAV)" --headless --capture cap
measure "--record .mp4 1440x1080" --record out.mp4
measure "--record .mkv 1440x1080" --record out.mkv
measure "--record .webm 1440x1080" --record out.webm
measure "--record .mp4 960x720" --record out.mp4 --size 960x720
measure "--record .mp4 640x480" --record out.mp4 --size 640x480
