#!/usr/bin/env bash
# What a long streamed answer costs the GUI thread of the real binary: the local
# model server streams a markdown answer of about 50,000 characters (prose,
# nested lists, fences one inside another, tables, quotes) in 25-character
# pieces, 100 a second, to one question. Prints, for each round, the main
# thread's CPU time (from its schedstat) for each piece received from the first
# piece to one second before the last, with the window's drawings in that time
# (the X server's DAMAGE events, one flush counted once) and the longest gap
# between two of them, as the watcher saw them and in the X server's own time
# (under load the watcher is held up too, and that delay is not the window's);
# then the longest gap between two drawings from the last
# second of the stream to 1.5 s after its end (the window rests once the answer
# stands, and that rest is no gap), with the main thread's CPU time in that
# stretch: the end of the answer (its last render, saving it, the row it
# becomes) shows there. Last, the resident memory of the idle program 10 s
# after the end, the finished answer on screen. Run by hand on a
# RelWithDebInfo or Release build; nothing is asserted.
# With PERF_OUT set, the main thread is also sampled (perf record, with call
# graphs deep enough for the widget tree's recursion) from the start of the
# stream to 1.5 s after its end, into PERF_OUT.<round>.
#
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          bench/streaming_answer_check.sh <tolva> <tolva_window_map_time> [rounds]
set -euo pipefail
tolva=$1 maptime=$2 rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
apps=$here/../tests/app
# shellcheck source=../tests/support/wait-bound.sh
. "$here/../tests/support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../tests/support TOLVA_APP_TESTS=$apps
echo "load: $(uptime)"

for round in $(seq 1 "$rounds"); do
  (
    # shellcheck source=../tests/app/chat_session.sh
    . "$apps/chat_session.sh"
    begin_chat_session mixed
    # The session in the window: tolva's standard error goes to the timer (and
    # the log), and the lines written here mark the stretches it times.
    cat > "$home/session.sh" <<'SESSION'
set -euo pipefail
. "$TOLVA_TEST_SUPPORT/wait-bound.sh"
. "$TOLVA_APP_TESTS/chat_session.sh"
tolva=$1 requests=$2 home=$3 perf_out=$4
exec 9>>"$home/session.trace"; BASH_XTRACEFD=9; set -x
served=$home/server.out figures=$home/figures
"$tolva" 2> >(tee -a "$home/tolva.log" >&2) & tolva_pid=$!
trap 'kill "$tolva_pid" 2>/dev/null || true' EXIT TERM
for _ in $(seq 1 "$(checks 60 20)"); do
  [ -n "$(main_window)" ] && break
  sleep 0.05
done
cpu() { cut -d' ' -f1 "/proc/$tolva_pid/task/$tolva_pid/schedstat"; }
served() { grep -q "^$1" "$served"; }
await() {
  for _ in $(seq 1 "$(checks 120 200)"); do
    served "$1" && return 0
    sleep 0.005
  done
  echo "the server never said $1" >&2; return 1
}
say "Stream the long answer" "$requests"
await streaming
perf_pid=
if [ -n "$perf_out" ]; then
  perf record -q -N -F 999 --call-graph dwarf,65528 -t "$tolva_pid" -o "$perf_out" 2>/dev/null & perf_pid=$!
fi
began=$(cpu)
echo "stream began" >&2
await ending
ending=$(cpu)
echo "stream ending" >&2
await answered
ended=$(cpu)
echo "stream ended" >&2
sleep 1.5
after=$(cpu)
# Written before the line that ends the timer's watch, and with it this script.
pieces=$(sed -n 's/^streaming \([0-9]*\) pieces$/\1/p' "$served") before_end=$(sed -n 's/^ending //p' "$served")
echo "$began $ending $ended $after $pieces $before_end" > "$figures"
echo "after the end" >&2
if [ -n "$perf_pid" ]; then
  kill -INT "$perf_pid"; wait "$perf_pid" || true
fi
# The finished answer on screen, idle: its resident memory 10 s after the end.
sleep 8.5
awk '/^VmRSS/ {rss = $2} /^RssAnon/ {anon = $2} END {printf "%.1f %.1f\n", rss / 1024, anon / 1024}' \
  "/proc/$tolva_pid/status" > "$figures.memory"
echo "idle memory read" >&2
wait "$tolva_pid"
SESSION
    "$TOLVA_TEST_SUPPORT/with-xvfb" bash -c '
      "$1" --within 180 --line "idle memory read" --gaps "stream began" "stream ending" \
        --between "stream began" "stream ending" --between "stream ending" "after the end" \
        Tolva bash "$2/session.sh" "$3" "$4" "$2" "$5" > "$2/times"' \
      timer "$maptime" "$home" "$tolva" "$requests" "${PERF_OUT:+$PERF_OUT.$round}" ||
      { tail -n 30 "$home/session.trace" "$home/tolva.log"; exit 1; }
    read -r _map _idle stream_gap stream_drawings server_gap _ end_gap end_drawings < "$home/times"
    read -r idle_rss idle_anon < "$home/figures.memory"
    read -r began ending ended after pieces before_end < "$home/figures"
    printf "round %d: streaming %.0f ms of GUI CPU over %d of %d pieces, %.2f ms a piece (%d drawings, longest gap %.1f ms, %.0f ms in the X server's time); " \
      "$round" "$(echo "($ending - $began) / 1000000" | bc -l)" "$before_end" "$pieces" \
      "$(echo "($ending - $began) / 1000000 / $before_end" | bc -l)" "$stream_drawings" "$stream_gap" "$server_gap"
    printf "the end: longest gap %.1f ms over %d drawings, GUI CPU %.0f ms from 1 s before the end to 1.5 s after\n" \
      "$end_gap" "$end_drawings" "$(echo "($after - $ending) / 1000000" | bc -l)"
    echo "round $round: idle 10 s after the end, the answer on screen: resident $idle_rss MB ($idle_anon MB anonymous)"
  )
done
