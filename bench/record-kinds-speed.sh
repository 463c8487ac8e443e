#!/bin/bash
# Speed of every kind of --record file for the default run, as multiples
# of real time (medians of RUNS runs), and the video's time against the
# FFmpeg command line encoding the same frames and sound with the same
# settings (from a --capture of the run, its own time only).
#   bench/record-kinds-speed.sh [build-dir] [runs] [cores]
# cores: a taskset list, or "all" (the default) for no pinning.
set -euo pipefail
BUILD=$(realpath "${1:-build/release}")
RUNS=${2:-3}
CORES=${3:-all}
EXE=$BUILD/quasarium
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
pin=()
[ "$CORES" = all ] || pin=(taskset -c "$CORES")

"$EXE" --headless --capture ref >/dev/null
machine=$(awk 'END { printf "%.6f", ($1 + 1) * 14368000000 / 1007 / 1e9 }' ref/frames.tsv)
echo "default run: $machine s of machine time; cores: $CORES; medians of $RUNS runs"

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The median wall time of a command, in seconds.
wall() {
  local walls=()
  for _ in $(seq "$RUNS"); do
    rm -f out.*
    /usr/bin/time -f "%e" -o t.txt "${pin[@]}" "$@" >/dev/null 2>/dev/null
    walls+=("$(cat t.txt)")
  done
  printf '%s\n' "${walls[@]}" | median
}

for kind in vgm dro wav flac opus ogg gif apng webp cast; do
  w=$(wall "$EXE" --record "out.$kind")
  awk -v k=".$kind" -v w="$w" -v s="$machine" 'BEGIN { printf "--record %-6s %6.2f s wall  %7.1fx real time\n", k, w, s / w }'
done
w=$(wall "$EXE" --record out.cast --fps 25)
awk -v w="$w" -v s="$machine" 'BEGIN { printf "--record .cast --fps 25 %6.2f s wall  %7.1fx real time\n", w, s / w }'

# The video: ours against ffmpeg(1) on the captured refreshes (one frame
# per refresh, 1440x1080 nearest neighbour, x264 ultrafast CRF 18, AAC).
ours=$(wall "$EXE" --record out.mp4)
theirs=$(wall ffmpeg -v error -y -framerate 1007000000/14368000 -i ref/frame-%06d.png -i ref/audio.wav \
  -vf scale=1440:1080:flags=neighbor,setsar=1 -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p \
  -g 140 -bf 0 -c:a aac -b:a 128k out.mp4)
awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "--record .mp4 %.2f s, ffmpeg(1) on the capture %.2f s: %.2fx its time\n", o, t, o / t }'
