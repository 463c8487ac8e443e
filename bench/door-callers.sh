#!/bin/sh
# Fifty telnet callers on one machine at once, through a listening socket
# that starts one program a caller (systemd-socket-activate, as the socket
# unit in dist/serve does): each caller (bench/door/caller.py) answers like
# a 100 x 30 xterm, presses Escape 25 s in and reads to the hang-up. Once
# with the graphics act as block symbols, once text only (--graphics none).
# Reports, per mode: callers that saw the credit, exit codes, total CPU,
# CPU and peak RSS per caller, frames sent and dropped, files left behind.
#   bench/door-callers.sh [BUILD_DIR] [CALLERS]     (default build/release, 50)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
callers=${2:-50}
exe=$(cd "$build" && pwd)/quasarium
for tool in systemd-socket-activate python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "door-callers: $tool is missing" >&2; exit 77; }
done
port=$((30000 + $$ % 20000))
for mode in symbols none; do
  out=$(mktemp -d)
  systemd-socket-activate --inetd -a -l "127.0.0.1:$port" \
    "$PWD/bench/door/serve.sh" "$out" "$exe" --graphics "$mode" --verbose 2>"$out/listener.log" &
  listener=$!
  sleep 0.5
  start=$(date +%s.%N)
  pids=
  i=1
  while [ "$i" -le "$callers" ]; do
    python3 bench/door/caller.py "$port" 25 >"$out/caller.$i" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
  done
  for pid in $pids; do wait "$pid" || true; done
  end=$(date +%s.%N)
  # The services write their figures as they end, after their caller saw
  # the hang-up.
  n=0
  while [ "$(ls "$out"/*.left 2>/dev/null | wc -l)" -lt "$callers" ] && [ "$n" -lt 50 ]; do
    sleep 0.2
    n=$((n + 1))
  done
  kill "$listener" 2>/dev/null || true
  wait "$listener" 2>/dev/null || true
  ok=$(cat "$out"/caller.* | grep -cx ok || true)
  echo "$mode: $ok of $callers callers saw the credit; wall $(echo "$end - $start" | bc) s"
  cat "$out"/caller.* | grep -vx ok | sort | uniq -c | sed 's/^/  caller: /' || true
  cat "$out"/*.time | awk -v n="$callers" '
    { cpu += $1 + $2; rss += $3; if ($3 > max) max = $3; codes[$4]++ }
    END {
      for (c in codes) line = line " " codes[c] "x exit " c
      printf "  exit codes:%s\n", line
      printf "  CPU %.1f s in all, %.2f s a caller; RSS %.1f MB a caller (largest %.1f MB)\n",
             cpu, cpu / NR, rss / NR / 1024, max / 1024
    }'
  cat "$out"/*.err | awk '/frames sent/ { sent += $2; dropped += $5; bytes += $7; n++ }
    END { if (n) printf "  frames a caller: %.0f sent, %.0f dropped; %.1f MB sent a caller\n", sent / n, dropped / n, bytes / n / 1e6 }'
  left=$(cat "$out"/*.left | awk '{ s += $1 } END { print s + 0 }')
  echo "  files left behind: $left"
  rm -rf "$out"
done
