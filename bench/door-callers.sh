#!/bin/sh
# Callers arriving at once, each an 80 x 25 xterm (qs_door_caller, built
# with the bench) that presses Escape 25 s in and reads to the hang-up,
# through two ways of serving them:
# - socket: a listening socket that starts one program a caller
#   (systemd-socket-activate, as the socket unit in dist/serve does), once
#   with the graphics act as block symbols and once text only
#   (--graphics none);
# - serve: the program's own listener, `quasarium --serve telnet://` and
#   `ssh://`, one process forked a caller (the graphics as the caller's
#   terminal gets them: block symbols for this xterm).
# One line a link in a table: callers that saw the credit, exit codes, CPU
# (share of a core over the caller's connection), peak RSS and largest PSS
# a caller (RSS counts the shared libraries whole for each caller, PSS only
# its share), frames dropped (the mean and the worst caller, from each
# caller's counts of --verbose), files left.
#   bench/door-callers.sh [BUILD_DIR] [CALLERS]   (default build/release, 20 a core)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
cores=$(nproc)
callers=${2:-$((20 * cores))}
exe=$(cd "$build" && pwd)/quasarium
caller=$(cd "$build" && pwd)/bench/qs_door_caller
for tool in systemd-socket-activate pgrep /usr/bin/time "$exe" "$caller"; do
  command -v "$tool" >/dev/null || { echo "door-callers: $tool is missing" >&2; exit 77; }
done
port=$((30000 + $$ % 20000))

# Starts the callers on $1 ($2: telnet or ssh) into $out and waits for
# them.
call() {
  pids=
  i=1
  while [ "$i" -le "$callers" ]; do
    "$caller" 127.0.0.1 "$1" 25 "$2" >"$out/caller.$i" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
  done
  for pid in $pids; do wait "$pid" || true; done
}

# The frames dropped of the callers whose --verbose counts are in the
# files $@ ("... N frames sent, M dropped, ..."): the mean share and the
# worst caller's.
dropped() {
  cat "$@" 2>/dev/null | sed -n 's/.* \([0-9]*\) frames sent, \([0-9]*\) dropped, .*/\1 \2/p' | awk '{
      total = $1 + $2; p = total ? 100 * $2 / total : 0; sum += p; if (p > worst) worst = p; n++ }
    END { if (n) printf "%.1f %% (worst %.1f %%)", sum / n, worst }'
}

# What every caller saw: those that saw the credit, the others' lines on
# stderr.
seen() {
  cat "$out"/caller.* | grep -v '^ok' | sort | uniq -c | sed 's/^/  caller: /' >&2 || true
  cat "$out"/caller.* | grep -c '^ok' || true
}
echo "$(date -u +%Y-%m-%d), $(uname -m), $cores cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')):" \
  "$callers callers at once"
echo
echo "| served by, link | graphics | credit seen | exit codes | CPU a caller | peak RSS a caller | PSS a caller | frames dropped | files left |"
echo "|---|---|---|---|---|---|---|---|---|"
for mode in symbols none; do
  out=$(mktemp -d)
  systemd-socket-activate --inetd -a -l "127.0.0.1:$port" \
    "$PWD/bench/door/serve.sh" "$out" "$exe" --graphics "$mode" --verbose 2>"$out/listener.log" &
  listener=$!
  sleep 0.5
  call "$port" telnet
  # The services write their figures as they end, after their caller saw
  # the hang-up.
  n=0
  while [ "$(ls "$out"/*.left 2>/dev/null | wc -l)" -lt "$callers" ] && [ "$n" -lt 50 ]; do
    sleep 0.2
    n=$((n + 1))
  done
  kill "$listener" 2>/dev/null || true
  wait "$listener" 2>/dev/null || true
  ok=$(seen)
  codes=$(tail -qn 1 "$out"/*.time 2>/dev/null | awk '{ c[$4]++ } END { for (k in c) s = s (s ? ", " : "") c[k] "x " k; print s }')
  figures=$(tail -qn 1 "$out"/*.time 2>/dev/null | awk '
    { cpu = $1 + $2; if ($5 > 0) share += cpu / $5; rss += $3; if ($3 > max) max = $3; n++ }
    END { if (n) printf "%.1f %% | %.1f MB (largest %.1f) |", 100 * share / n, rss / n / 1024, max / 1024 }')
  pss=$(cat "$out"/*.pss 2>/dev/null | awk '{ s += $1; if ($1 > m) m = $1; n++ }
    END { if (n) printf "%.1f MB (largest %.1f) |", s / n / 1024, m / 1024 }')
  drops=$(dropped "$out"/*.err)
  left=$(cat "$out"/*.left 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
  echo "| socket, telnet | $mode | $ok of $callers | $codes | $figures $pss $drops | $left |"
  rm -rf "$out"
done

for link in telnet ssh; do
  out=$(mktemp -d)
  mkdir "$out/tmp"
  # The callers' private folders go under $out/tmp, to be counted after.
  TMPDIR=$out/tmp /usr/bin/time -f "%U %S %M %x %e" -o "$out/server.time" \
    "$exe" --serve "$link://127.0.0.1:$port" --max-callers "$callers" --host-key "$out/host_key" --verbose \
    2>"$out/listener.log" &
  timer=$!
  n=0
  until grep -q 'serving' "$out/listener.log" 2>/dev/null || [ "$n" -ge 100 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  server=$(pgrep -P "$timer" | head -n 1)
  # Each second, each caller's process: its peak RSS and its PSS, read by
  # one awk for all of them (hundreds of callers: the sampling must not
  # take the machine's time from them). A caller gone meanwhile is left out.
  (
    while kill -0 "$server" 2>/dev/null; do
      files=
      for child in $(pgrep -P "$server"); do files="$files /proc/$child/status /proc/$child/smaps_rollup"; done
      [ -z "$files" ] || grep -H -E '^(VmHWM|Pss):' $files 2>/dev/null | awk '{ split($1, part, "/"); pid = part[3] }
        $1 ~ /:VmHWM:$/ { hwm[pid] = $2 } $1 ~ /:Pss:$/ { pss[pid] = $2 }
        END { for (p in hwm) if (p in pss) print p, hwm[p], pss[p] }' || true
      sleep 1
    done >"$out/samples"
  ) &
  sampler=$!
  call "$port" "$link"
  kill -TERM "$server" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  ok=$(seen)
  codes=$(sed -n 's/.*the caller left (exit \([0-9]*\)).*/\1/p; s/.*died of signal \([0-9]*\).*/signal \1/p' \
    "$out/listener.log" | sort | uniq -c | awk '{ $1 = $1 "x"; s = s (s ? ", " : "") $0 } END { print s }')
  connected=$(cat "$out"/caller.* | awk '/^ok/ { s += $2 } END { print s + 0 }')
  cpu=$(awk -v t="$connected" '{ if (t > 0) printf "%.1f %%", 100 * ($1 + $2) / t }' "$out/server.time")
  memory=$(awk '{ if ($2 > hwm[$1]) hwm[$1] = $2; if ($3 > pss[$1]) pss[$1] = $3 }
    END { for (p in hwm) { r += hwm[p]; if (hwm[p] > rm) rm = hwm[p]; s += pss[p]; if (pss[p] > sm) sm = pss[p]; n++ }
      if (n) printf "%.1f MB (largest %.1f) | %.1f MB (largest %.1f)", r / n / 1024, rm / 1024, s / n / 1024, sm / 1024 }' \
    "$out/samples")
  left=$(ls -A "$out/tmp" | wc -l)
  echo "| serve, $link | auto (symbols) | $ok of $callers | $codes | $cpu | $memory | $(dropped "$out/listener.log") | $left |"
  rm -rf "$out"
done
