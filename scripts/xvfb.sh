#!/bin/sh
# An Xvfb server in the background for the window tests, on the first free
# display.
#   scripts/xvfb.sh start DIR   starts it; DIR/display then holds its display (":N")
#   scripts/xvfb.sh stop DIR    stops it and removes DIR
# Exits 77 (skipped, for ctest) when Xvfb is not installed (or 1 when
# QS_REQUIRE_TOOLS is set), and when there is none to stop.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 start|stop DIR" >&2; exit 64; }
dir=$2
case $1 in
start)
  if ! command -v Xvfb >/dev/null; then
    echo "xvfb: Xvfb is not installed (apt-get install xvfb)"
    [ -n "${QS_REQUIRE_TOOLS:-}" ] && exit 1
    exit 77
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  # With -displayfd Xvfb takes a free display itself and writes its number
  # once it accepts clients. Its output goes to a file, so nothing waits on it.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" </dev/null >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    [ -s "$dir/number" ] && break
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || { cat "$dir/log"; echo "xvfb: Xvfb did not start"; exit 1; }
    sleep 0.1
  done
  [ -s "$dir/number" ] || { cat "$dir/log"; echo "xvfb: Xvfb took no display"; exit 1; }
  echo ":$(cat "$dir/number")" >"$dir/display"
  echo "xvfb: display $(cat "$dir/display"), pid $(cat "$dir/pid")"
  ;;
stop)
  [ -f "$dir/pid" ] || { echo "xvfb: none started in $dir"; exit 77; }
  pid=$(cat "$dir/pid")
  # Only the server started here, not whatever has its number since.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] && kill "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 64
  ;;
esac
