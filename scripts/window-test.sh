#!/bin/bash
# Window runs under Xvfb: real X key events, screenshots compared with the
# headless frames of the same moments, Escape, closing the window in the
# middle of each act, and key scripts that must show the same pictures at
# the same machine times as headless. Needs Xvfb, xdotool, ImageMagick and
# the build's qs_xclose (libx11-dev); exits 77 (skipped, for ctest) when one
# is missing, or 1 when QS_REQUIRE_TOOLS is set.
#   scripts/window-test.sh [build-dir]
# It runs on the Xvfb server in QS_XVFB_DIR (scripts/xvfb.sh start, as
# ctest's x11 tests do), or on one of its own.
set -euo pipefail
SCRIPTS=$(dirname "$(realpath "$0")")
BUILD=$(realpath "${1:-build/release}")
EXE=$BUILD/quasarium
XCLOSE=$BUILD/tests/qs_xclose
XWINDOW=$BUILD/tests/qs_xwindow
TITLE="QuaSaRiuM BBS iNTRo"

missing() {
  echo "window test: $1 is missing"
  [ -n "${QS_REQUIRE_TOOLS:-}" ] && exit 1
  exit 77
}
for tool in Xvfb xdotool xwininfo import convert compare; do
  command -v "$tool" >/dev/null || missing "$tool (apt-get install xvfb xdotool x11-utils imagemagick)"
done
[ -x "$XCLOSE" ] || missing "$XCLOSE (configure the build with libx11-dev installed)"
[ -x "$XWINDOW" ] || missing "$XWINDOW (configure the build with libx11-dev installed)"

WORK=$(mktemp -d)
XVFB_DIR=${QS_XVFB_DIR:-}
if [ -z "$XVFB_DIR" ]; then
  XVFB_DIR=$WORK/xvfb
  "$SCRIPTS/xvfb.sh" start "$XVFB_DIR" >/dev/null
  trap '"$SCRIPTS/xvfb.sh" stop "$XVFB_DIR"; rm -rf "$WORK"' EXIT
else
  trap 'rm -rf "$WORK"' EXIT
fi
[ -f "$XVFB_DIR/display" ] || { echo "window test: no X server in $XVFB_DIR" >&2; exit 1; }
DISPLAY=$(cat "$XVFB_DIR/display")
export DISPLAY

# A failed check leaves no run of ours behind on a shared X server.
fail() { [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; echo "window test: $*" >&2; exit 1; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
sleep_until() { # start, seconds
  local left
  left=$(awk -v a="$1" -v s="$2" -v b="$(now)" 'BEGIN { d = a + s - b; printf "%.3f", (d > 0 ? d : 0) }')
  sleep "$left"
}
window_id() { xdotool search --sync --name "$TITLE" | head -n 1; }

# The reference: a headless run's frames and their machine times.
mkdir -p "$WORK/ref"
(cd "$WORK/ref" && "$EXE" --headless --keys 30000:esc --capture . >/dev/null)

# 1. A whole run driven by real X key events, with screenshots of the greeting.
mkdir -p "$WORK/run"
cd "$WORK/run"
start=$(now)
"$EXE" --mute >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
xdotool windowfocus "$wid"
shots=()
for at in 2.0 4.0 5.5 7.6; do
  sleep_until "$start" "$at"
  t=$(elapsed "$start")
  import -window "$wid" "shot-$t.png"
  shots+=("$t")
done
for key in 1 2 3 Escape; do
  case $key in 1) at=11 ;; 2) at=12 ;; 3) at=13 ;; Escape) at=14 ;; esac
  sleep_until "$start" "$at"
  xdotool windowfocus "$wid" key "$key"
done
import -window "$wid" graphics.png
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "the keyed run ended with $code: $(cat err.txt)"
grep -q "CoDeD BY VORTeXAN" out.txt || fail "no credit on stdout"
[ ! -e TeMP.FLi ] || fail "TeMP.FLi left behind"
echo "keyed run: exit 0 after $(elapsed "$start")s"
# The screenshots are compared after the run, so the keys above go out on time.
matched=0
for t in "${shots[@]}"; do
  convert "shot-$t.png" -filter point -resize '720x400!' -type TrueColor "shot-$t-720.png"
  # Machine time starts when the window opens, a little after the process:
  # look for the matching frame in the second and a half before the shot.
  best=999999
  while read -r index us mode; do
    [ "$mode" = text ] || continue
    f=$(printf '%s/ref/frame-%06d.png' "$WORK" "$index")
    ae=$(compare -metric AE -fuzz 8% "shot-$t-720.png" "$f" null: 2>&1 || true)
    ae=${ae%% *}
    [ "${ae%.*}" -lt "$best" ] 2>/dev/null && best=${ae%.*}
  done < <(awk -v t="$t" '{ s = $2 / 1e6; if (s >= t - 1.5 && s <= t + 0.2) print }' "$WORK/ref/frames.tsv")
  echo "screenshot at ${t}s: closest headless frame differs in $best pixels"
  [ "$best" -le 1500 ] && matched=$((matched + 1))
done
[ "$matched" -eq "${#shots[@]}" ] || fail "the window does not show what the headless run shows"

# 2. Closing the window in the middle of each act ends the run at once.
for case in "greeting 3" "hand-off 7.7" "graphics 11" "credits 21"; do
  set -- $case
  mkdir -p "$WORK/close-$1"
  cd "$WORK/close-$1"
  start=$(now)
  keys=""
  [ "$1" = credits ] && keys="--keys 10500:esc"
  "$EXE" --mute $keys >out.txt 2>err.txt &
  pid=$!
  window_id >/dev/null
  sleep_until "$start" "$2"
  "$XCLOSE" "$TITLE"
  closed=$(now)
  code=0
  wait "$pid" || code=$?
  took=$(elapsed "$closed")
  [ "$code" -eq 0 ] || fail "closing during the $1 ended with $code: $(cat err.txt)"
  awk -v t="$took" 'BEGIN { exit !(t < 2) }' || fail "closing during the $1 took ${took}s"
  [ ! -e TeMP.FLi ] || fail "closing during the $1 left TeMP.FLi behind"
  [ ! -s err.txt ] || fail "closing during the $1 printed: $(cat err.txt)"
  echo "closed during the $1: exit 0 in ${took}s"
done
# 3. The window system taking the window away in the middle of the hand-off
# (the client killed, or the window destroyed by another client): one line
# on stderr, exit 1, and no TeMP.FLi left behind.
for how in windowkill windowclose; do
  mkdir -p "$WORK/$how"
  cd "$WORK/$how"
  "$EXE" --mute >out.txt 2>err.txt &
  pid=$!
  wid=$(window_id)
  for _ in $(seq 1500); do [ -e TeMP.FLi ] && break; sleep 0.01; done
  [ -e TeMP.FLi ] || fail "$how: the hand-off was not seen"
  xdotool "$how" "$wid"
  code=0
  wait "$pid" || code=$?
  [ "$code" -eq 1 ] || fail "$how ended with $code: $(cat err.txt)"
  [ ! -e TeMP.FLi ] || fail "$how left TeMP.FLi behind"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$how printed: $(cat err.txt)"
  echo "$how during the hand-off: exit 1, cleaned up: $(cat err.txt)"
done

# 4. One timeline: with the same key script the window shows the same
# pictures at the same machine times as a headless run, and ends the same
# way. Both hosts log every picture they show (QS_PRESENT_LOG): refresh,
# machine time, kind, digest of the pixels, wall time on the host's clock.
first_frame() { # capture dir, awk condition on "index us mode" -> index
  awk "$2 { print \$1; exit }" "$1/frames.tsv"
}
event_frames() { # capture dir -> "name index" lines
  local cap=$1 last i f
  f=$(grep -l 'iNTRo\.\.\.' "$cap"/frame-*.txt | head -n 1)
  echo "first-dot $((10#$(basename "$f" .txt | sed 's/frame-//')))"
  echo "first-graphics $(first_frame "$cap" '$3 == "graphics"')"
  # The melt's first pass follows the one uniform black screen after the
  # closes; it is the first picture that is not uniform again.
  last=$(awk '$3 == "graphics" { l = $1 } END { print l }' "$cap/frames.tsv")
  i=$last
  while [ "$i" -gt 0 ]; do
    [ "$(convert "$(printf '%s/frame-%06d.png' "$cap" "$i")" -format '%[fx:standard_deviation]' info:)" = 0 ] && break
    i=$((i - 1))
  done
  echo "first-melt-pass $((i + 1))"
  f=$(grep -l 'CoDeD BY VORTeXAN' "$cap"/frame-*.txt | head -n 1)
  echo "credit $((10#$(basename "$f" .txt | sed 's/frame-//')))"
}
for keys in 9000:esc 8600:esc; do
  mkdir -p "$WORK/timeline-$keys/head" "$WORK/timeline-$keys/window"
  cd "$WORK/timeline-$keys/head"
  hcode=0
  QS_PRESENT_LOG=present.log "$EXE" --headless --keys "$keys" --capture cap >out.txt 2>err.txt || hcode=$?
  cd "$WORK/timeline-$keys/window"
  wcode=0
  QS_PRESENT_LOG=present.log "$EXE" --mute --keys "$keys" >out.txt 2>err.txt || wcode=$?
  [ "$wcode" -eq "$hcode" ] || fail "--keys $keys: the window ended with $wcode, headless with $hcode"
  cmp -s out.txt ../head/out.txt || fail "--keys $keys: the window's final screen differs from headless"
  # Every picture the window showed is the headless picture of the same
  # refresh, shown at its machine time (to the host's lag).
  awk 'NR == FNR { if ($1 !~ /^#/) { d[$1] = $4; t[$1] = $2 } next }
       $1 !~ /^#/ { n++; if (d[$1] != $4) bad++; lag = $5 - t[$1]; if (lag > max) max = lag }
       END { printf "%d pictures, %d unlike headless, lag at most %.1f ms\n", n, bad, max / 1000; exit bad > 0 }' \
    ../head/present.log present.log >check.txt || fail "--keys $keys: $(cat check.txt)"
  wend=$(awk '$1 !~ /^#/ { l = $1 " " $4 } END { print l }' present.log)
  hend=$(awk '$1 !~ /^#/ { l = $1 " " $4 } END { print l }' ../head/present.log)
  [ "$wend" = "$hend" ] || fail "--keys $keys: last picture $wend in the window, $hend headless"
  echo "--keys $keys: both end with $wcode on refresh ${wend% *}; window: $(cat check.txt)"
  while read -r name index; do
    [ -n "$index" ] || fail "--keys $keys: no $name in the headless run"
    # The window's first picture at or after that refresh, and when it came.
    read -r shown machine wall < <(awk -v i="$index" '$1 !~ /^#/ && $1 >= i { print $1, $2, $5; exit }' present.log)
    want=$(awk -v i="$index" '$1 == i { print $2 }' ../head/present.log)
    [ -n "$shown" ] || fail "--keys $keys: the window never showed the $name"
    awk -v n="$name" -v w="$wall" -v h="$want" -v k="$keys" 'BEGIN {
      d = w - h; tol = h * 0.02; if (tol < 14268) tol = 14268
      printf "--keys %s: %s at %.3f s headless, %.3f s in the window (%+.1f ms)\n", k, n, h / 1e6, w / 1e6, d / 1000
      exit !(d >= -tol && d <= tol) }' || fail "--keys $keys: the $name is off its machine time"
  done < <(event_frames ../head/cap)
done

# 5. --hold: the last screen stays, its cursor blinking, until a key; the
# run then ends with its own code and prints its final screen.
mkdir -p "$WORK/hold"
cd "$WORK/hold"
start=$(now)
QS_PRESENT_LOG=present.log "$EXE" --mute --hold --keys 9000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
last=$(awk 'END { print $1 }' "$WORK/timeline-9000:esc/head/cap/frames.tsv")
ends=$(awk 'END { printf "%.1f", $2 / 1e6 + 2.5 }' "$WORK/timeline-9000:esc/head/cap/frames.tsv")
sleep_until "$start" "$ends"
kill -0 "$pid" 2>/dev/null || fail "--hold: the window did not stay after the run"
import -window "$wid" held.png
# The held screen is drawn on: the cursor blinks, every 8 refreshes.
blink=$(awk -v l="$last" '$1 !~ /^#/ && $1 > l { n++; d[$4] = 1 } END { k = 0; for (x in d) k++; print n + 0, k }' present.log)
[ "${blink#* }" -ge 2 ] || fail "--hold: the cursor does not blink on the held screen ($blink)"
xdotool windowfocus "$wid" key a
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "--hold ended with $code: $(cat err.txt)"
grep -q "CoDeD BY VORTeXAN" out.txt || fail "--hold: no credit on stdout"
echo "--hold: the last screen stayed, its cursor blinking (${blink% *} pictures after the last refresh), until a key; exit 0"

# 6. Pause and PrintScreen from the script: the window's pictures are the
# headless run's of the same refreshes (the hold moves no machine time),
# the refresh after the pause comes 4 s later on the wall clock, and the
# saved screen is the headless frame of its refresh.
script=3000:printscreen,4000:pause,8000:space,13000:esc
mkdir -p "$WORK/pause/head" "$WORK/pause/window"
cd "$WORK/pause/head"
QS_PRESENT_LOG=present.log "$EXE" --headless --keys "$script" --capture cap >out.txt 2>err.txt
cd "$WORK/pause/window"
code=0
XDG_PICTURES_DIR=$PWD QS_PRESENT_LOG=present.log "$EXE" --mute --keys "$script" >out.txt 2>err.txt || code=$?
[ "$code" -eq 0 ] || fail "pause: the window ended with $code: $(cat err.txt)"
cmp -s out.txt ../head/out.txt || fail "pause: the final screen differs from headless"
awk 'NR == FNR { if ($1 !~ /^#/) d[$1] = $4; next }
     $1 !~ /^#/ { n++; if (d[$1] != $4) bad++; if ($2 > 4e6 && !seen) { gap = $5 - $2; seen = 1 } }
     END { printf "%d pictures, %d unlike headless, held %.2f s\n", n, bad, gap / 1e6; exit bad > 0 || gap < 3.9e6 || gap > 4.5e6 }' \
  ../head/present.log present.log >check.txt || fail "pause: $(cat check.txt)"
shot=$(sed -n 's/^quasarium: screen saved to //p' err.txt)
[ -f "$shot" ] || fail "pause: PrintScreen saved nothing: $(cat err.txt)"
refresh=$(basename "$shot" .png | sed 's/.*-refresh//')
ae=$(compare -metric AE "$shot" "$(printf '../head/cap/frame-%06d.png' "$refresh")" null: 2>&1 || true)
[ "${ae%% *}" = 0 ] || fail "pause: the saved screen of refresh $refresh differs from headless in $ae pixels"
echo "pause: $(cat check.txt); PrintScreen of refresh $refresh equals the headless frame"

# 7. Pause from the keyboard: the next key (swallowed) ends it, and until
# the Escape typed later the pictures are the headless run's of the same
# refreshes.
mkdir -p "$WORK/pause-keys"
cd "$WORK/pause-keys"
start=$(now)
QS_PRESENT_LOG=present.log "$EXE" --mute >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
sleep_until "$start" 3
xdotool windowfocus "$wid" key Pause
sleep_until "$start" 6
xdotool windowfocus "$wid" key space
sleep_until "$start" 13
xdotool windowfocus "$wid" key Escape
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "pause keys: ended with $code: $(cat err.txt)"
grep -q "CoDeD BY VORTeXAN" out.txt || fail "pause keys: no credit on stdout"
awk 'NR == FNR { if ($1 !~ /^#/) d[$1] = $4; next }
     $1 !~ /^#/ && $2 < 8.9e6 { if (d[$1] != $4) bad++; if (n++ && ($5 - pw) - ($2 - pm) > gap) gap = ($5 - pw) - ($2 - pm); pw = $5; pm = $2 }
     END { printf "held %.2f s, %d pictures unlike headless\n", gap / 1e6, bad; exit bad > 0 || gap < 2.5e6 }' \
  ../timeline-9000:esc/head/present.log present.log >check.txt || fail "pause keys: $(cat check.txt)"
echo "pause keys: Pause then space: $(cat check.txt)"

# 8. Fullscreen without a window manager (this X server runs none): the
# window covers the screen and back, as often as toggled, and the picture
# is letterboxed at 4:3 in whatever it covers. The toggles all fall in the
# graphics act, well before the Escape that starts the fade, however slow
# the screenshots are.
mkdir -p "$WORK/fullscreen"
cd "$WORK/fullscreen"
start=$(now)
"$EXE" --mute --keys 25000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
sleep_until "$start" 9.5
read -r sw sh < <(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
for turn in 1 2 3 4; do
  awk -v e="$(elapsed "$start")" 'BEGIN { exit !(e < 20) }' || fail "fullscreen toggle $turn: too late, the close-down is near"
  xdotool windowfocus "$wid" key alt+Return
  sleep 0.7
  read -r ww wh < <(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  if [ $((turn % 2)) -eq 1 ]; then want="$sw $sh"; else want="960 720"; fi
  [ "$ww $wh" = "$want" ] || fail "fullscreen toggle $turn: the window is ${ww}x$wh, not ${want/ /x}"
  import -window "$wid" "turn-$turn.png"
  # The 4:3 box: what is lit lies inside it and spans it (the graphics
  # act's picture reaches across the whole width and to the top row).
  bw=$ww bh=$((ww * 3 / 4))
  [ "$bh" -le "$wh" ] || { bh=$wh; bw=$((wh * 4 / 3)); }
  bx=$(((ww - bw) / 2)) by=$(((wh - bh) / 2))
  lit=$(convert "turn-$turn.png" -fuzz 5% -format '%@' info:)  # WxH+X+Y of what is not black
  IFS='x+' read -r lw lh lx ly <<<"$lit"
  [ "$lx" -ge "$bx" ] && [ "$ly" -ge "$by" ] && [ $((lx + lw)) -le $((bx + bw)) ] && [ $((ly + lh)) -le $((by + bh)) ] ||
    fail "fullscreen toggle $turn: the picture (${lw}x$lh+$lx+$ly) reaches outside its 4:3 box (${bw}x$bh+$bx+$by)"
  [ $((lw * 100)) -ge $((bw * 95)) ] && [ $((ly - by)) -le $((bh / 50)) ] ||
    fail "fullscreen toggle $turn: the picture (${lw}x$lh+$lx+$ly) does not fill its 4:3 box (${bw}x$bh+$bx+$by)"
done
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || fail "fullscreen: ended with $code: $(cat err.txt)"
echo "fullscreen without a window manager: ${sw}x$sh and back, twice, letterboxed each time"

# 9. A failure of a run whose stderr is no terminal is also shown in a
# message box, which a key closes.
mkdir -p "$WORK/message"
cd "$WORK/message"
"$EXE" --keys 1:nokey </dev/null >out.txt 2>err.txt &
pid=$!
# The box names itself only by _NET_WM_NAME, which xdotool does not search.
box=
for _ in $(seq 100); do
  box=$(xwininfo -root -tree | awk -v t="\"$TITLE\":" '$2 " " $3 " " $4 == t { print $1; exit }')
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "message box: none shown"
# Return on its button, until the box takes it (it may not listen yet).
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  xdotool windowfocus "$box" key Return 2>/dev/null || true
  sleep 0.2
done
code=0
wait "$pid" || code=$?
[ "$code" -eq 64 ] || fail "message box: ended with $code"
grep -q "unknown key" err.txt || fail "message box: nothing on stderr"
echo "message box: shown, closed by a key; exit 64 and the line on stderr"

# 10. The screensaver: it draws into a window made by another client (as
# XScreenSaver hands one over, by $XSCREENSAVER_WINDOW and by -window-id),
# the picture letterboxed in it, and runs the intro again and again (each
# run pressing Escape 30 s after its start) until the screensaver program
# ends it with SIGTERM.
mkdir -p "$WORK/screensaver"
cd "$WORK/screensaver"
"$XWINDOW" 400 300 >xwindow.txt &
xpid=$!
for _ in $(seq 100); do [ -s xwindow.txt ] && break; sleep 0.05; done
foreign=$(cat xwindow.txt)
[ -n "$foreign" ] || fail "screensaver: qs_xwindow made no window"
start=$(now)
# It works in a private directory of its own, made in $TMPDIR.
mkdir -p tmp
XSCREENSAVER_WINDOW=$foreign TMPDIR=$PWD/tmp QS_PRESENT_LOG=$PWD/present.log "$EXE" --screensaver --keys 9000:esc \
  >out.txt 2>err.txt &
pid=$!
sleep_until "$start" 3
import -window "$foreign" drawn.png
# The 400x300 window holds the 4:3 picture whole: the greeting's text is there.
lit=$(convert drawn.png -format '%[fx:maxima]' info:)
[ "$lit" != 0 ] || { kill "$xpid"; fail "screensaver: nothing drawn into the foreign window"; }
# Two runs: the machine starts again from refresh 0 after the first ends.
ends=$(awk 'END { printf "%.1f", $2 / 1e6 }' "$WORK/timeline-9000:esc/head/cap/frames.tsv")
sleep_until "$start" "$(awk -v e="$ends" 'BEGIN { print e + 4 }')"
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
kill "$xpid"
wait "$xpid" 2>/dev/null || true
pid=
[ "$code" -eq 143 ] || fail "screensaver: SIGTERM ended it with $code: $(cat err.txt)"
runs=$(awk '$1 !~ /^#/ && $1 == 0' present.log | wc -l)
[ "$runs" -ge 2 ] || fail "screensaver: $runs run(s) seen, not a loop"
[ -z "$(ls -A tmp)" ] || fail "screensaver: left behind in \$TMPDIR: $(ls -A tmp)"
[ ! -s err.txt ] || fail "screensaver: printed: $(cat err.txt)"
echo "screensaver: drew into another client's window $foreign and ran $runs times; SIGTERM ended it with 143"

# 11. Ctrl+F6 records the sound as it is played (here to SDL's dummy
# device) into a WAV in $XDG_VIDEOS_DIR, named on stderr: pressed twice,
# one complete file; pressed once more, the run's end keeps the second.
# Muted, there is nothing played to record, and it says so.
mkdir -p "$WORK/sound"
cd "$WORK/sound"
start=$(now)
XDG_VIDEOS_DIR=$PWD SDL_AUDIODRIVER=dummy "$EXE" --keys 16000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
for at in 9 11 12; do
  sleep_until "$start" "$at"
  xdotool windowfocus "$wid" key ctrl+F6
done
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "Ctrl+F6: the run ended with $code: $(cat err.txt)"
mapfile -t saved < <(sed -n 's/^quasarium: sound saved to //p' err.txt)
[ "${#saved[@]}" -eq 2 ] || fail "Ctrl+F6: not two sound files saved: $(cat err.txt)"
for wav in "${saved[@]}"; do
  [ -f "$wav" ] && [ "$(dirname "$wav")" = "$PWD" ] || fail "Ctrl+F6: $wav is not in \$XDG_VIDEOS_DIR"
  format=$(ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "$wav")
  [ "$format" = "pcm_s16le,44100,1" ] || fail "Ctrl+F6: $wav is $format"
  peak=$(ffmpeg -v info -i "$wav" -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \(-*[0-9]*\).*/\1/p')
  [ "${peak:--99}" -gt -40 ] || fail "Ctrl+F6: $wav holds no music (peak ${peak:-none} dB)"
done
"$EXE" --mute --keys 12000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
xdotool windowfocus "$wid" key ctrl+F6
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "Ctrl+F6 muted: the run ended with $code: $(cat err.txt)"
grep -q "Ctrl+F6: no sound is played" err.txt || fail "Ctrl+F6 muted: not said: $(cat err.txt)"
[ "$(find . -name '*.wav' | wc -l)" -eq 2 ] || fail "Ctrl+F6 muted: a file was made"
echo "Ctrl+F6: two WAV files of the music as played, the second kept at the run's end; muted, none"

# 12. DOSBox's other capture keys: Ctrl+Alt+F5 records a video of the run
# from the next refresh on, with the sound as played, and Ctrl+Alt+F7 the
# chip's register stream, each pressed again to end it, into
# $XDG_VIDEOS_DIR and named on stderr; Ctrl+F5 saves the screen as
# PrintScreen does. Muted, the video's sound is silence.
# X servers take a pressed Ctrl+Alt+Fn to switch consoles and never pass
# it on (Xvfb too), so these two are sent to the window as a client's
# events, which X hands on as they are: while another window holds the
# focus, xdotool sends them that way.
mkdir -p "$WORK/capture-keys"
cd "$WORK/capture-keys"
"$XWINDOW" 100 100 >holder.txt &
holder=$!
for _ in $(seq 100); do [ -s holder.txt ] && break; sleep 0.05; done
ctrl_alt() { # window, key
  xdotool windowfocus --sync "$(cat holder.txt)" key --window "$1" "ctrl+alt+$2"
}
start=$(now)
XDG_VIDEOS_DIR=$PWD XDG_PICTURES_DIR=$PWD SDL_AUDIODRIVER=dummy "$EXE" --keys 16000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
sleep_until "$start" 9
ctrl_alt "$wid" F5
ctrl_alt "$wid" F7
sleep_until "$start" 12
xdotool windowfocus "$wid" key ctrl+F5
sleep_until "$start" 13
ctrl_alt "$wid" F5
ctrl_alt "$wid" F7
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "capture keys: the run ended with $code: $(cat err.txt)"
video=$(sed -n 's/^quasarium: video saved to //p' err.txt)
chip=$(sed -n 's/^quasarium: chip stream saved to //p' err.txt)
shot=$(sed -n 's/^quasarium: screen saved to //p' err.txt)
for file in "$video" "$chip" "$shot"; do
  [ -f "$file" ] && [ "$(dirname "$file")" = "$PWD" ] || fail "capture keys: '$file' is not a file in \$XDG_VIDEOS_DIR: $(cat err.txt)"
done
streams=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$video" | sort | tr '\n' ' ')
[ "$streams" = "aac h264,1440,1080 " ] || fail "Ctrl+Alt+F5: $video holds $streams"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$video")
# Four seconds of refreshes at 70.086 a second, give or take the keys' delivery.
[ "$frames" -ge 250 ] && [ "$frames" -le 310 ] || fail "Ctrl+Alt+F5: $frames frames in $video, not 4 s of refreshes"
peak=$(ffmpeg -v info -i "$video" -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \(-*[0-9]*\).*/\1/p')
[ "${peak:--99}" -gt -40 ] || fail "Ctrl+Alt+F5: $video holds no music (peak ${peak:-none} dB)"
[ "$(head -c 8 "$chip")" = DBRAWOPL ] && [ "$(stat -c %s "$chip")" -gt 1000 ] || fail "Ctrl+Alt+F7: $chip is no DRO of the tune"
[ "$(identify -format '%m %wx%h' "$shot")" = "PNG 320x200" ] || fail "Ctrl+F5: $shot is not the graphics act's screen"
start=$(now)
XDG_VIDEOS_DIR=$PWD "$EXE" --mute --keys 12000:esc >out.txt 2>err.txt &
pid=$!
wid=$(window_id)
sleep_until "$start" 9
ctrl_alt "$wid" F5
sleep_until "$start" 10
ctrl_alt "$wid" F5
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "Ctrl+Alt+F5 muted: the run ended with $code: $(cat err.txt)"
muted=$(sed -n 's/^quasarium: video saved to //p' err.txt)
[ -f "$muted" ] || fail "Ctrl+Alt+F5 muted: no video saved: $(cat err.txt)"
peak=$(ffmpeg -v info -i "$muted" -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \(-*[0-9]*\).*/\1/p')
[ "${peak:-0}" -lt -80 ] || fail "Ctrl+Alt+F5 muted: $muted is not silent (peak ${peak:-none} dB)"
kill "$holder"
wait "$holder" 2>/dev/null || true
echo "capture keys: a video of $frames refreshes with the music, a DRO and a screenshot; muted, a silent video"

echo "window test: all good"
