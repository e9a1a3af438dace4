#!/usr/bin/env bash
# One model message of CALLS read_file calls through the real binary: the model
# server asks for CALLS files of the project at once and answers the request
# that carries their results. Prints how long after the calls were streamed
# all their results reached the model, the longest time the program's event
# loop took to answer a ping meanwhile, and its peak resident memory; then a
# second question gets the same calls and SIGTERM comes right after them,
# while their results come in, and the program must end in order. Fails when
# a result is missing, when the results take 10 s or more, when the peak
# reaches 500 MB, or when the quit takes 2 s or more or ends otherwise than
# with status 0.
# The event loop's longest absence is only printed: at 1,000 calls an
# optimised build's stays under 100 ms at rest but reaches 100-700 ms on a
# machine loaded beyond its cores, so that bound is a figure of
# bench/tool_flood_bench.sh, not an assertion here.
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          tests/app/tool_flood_check.sh <tolva> <window ping probe> CALLS
set -euo pipefail
tolva=$1 probe=$2 calls=$3
export FLOOD_RESULTS_MS=10000 FLOOD_PEAK_MB=500 FLOOD_QUIT_MS=2000
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support TOLVA_APP_TESTS=$here
# shellcheck source=chat_session.sh
. "$here/chat_session.sh"
begin_private_home
chat_settings
project=$home/work/notes
mkdir -p "$project/notes"
for n in $(seq 0 $((calls - 1))); do
  printf '# Note %d\n\nWhat the %dth meeting decided.\n' "$n" "$n" > "$project/notes/$n.md"
done
requests=$home/requests.jsonl
serve_model "$home/server.out" tool_flood_model.py 11434 "$project" "$calls" "$requests"

"$here/../support/with-xvfb" bash -s "$tolva" "$probe" "$calls" "$project" "$requests" "$home" <<'SESSION'
set -euo pipefail
. "$TOLVA_TEST_SUPPORT/wait-bound.sh"
. "$TOLVA_APP_TESTS/chat_session.sh"
tolva=$1 probe=$2 calls=$3 project=$4 requests=$5 home=$6
log=$home/tolva.log out=$home/server.out
"$tolva" --agent-task "Read every note" --working-directory "$project" 2>>"$log" & tolva_pid=$!
trap 'kill -9 "$tolva_pid" 2>/dev/null || true' EXIT
window=
for _ in $(seq 1 "$(checks 60 20)"); do
  window=$(main_window)
  [ -n "$window" ] && break
  kill -0 "$tolva_pid" 2>/dev/null || { echo "tolva exited early"; tail -n 40 "$log"; exit 1; }
  sleep 0.05
done
[ -n "$window" ] || { echo "no main window appeared"; exit 1; }
for _ in $(seq 1 "$(checks 60 10)"); do
  grep -q "Outside request: TolvaAgentTask" "$log" && break
  sleep 0.1
done
peak() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$tolva_pid/status"; }
# when LINE: the nanoseconds the server printed with its first line starting LINE.
when() { awk -v line="$1" 'index($0, line) == 1 {print $NF; exit}' "$out"; }

# The probe pings the window until its standard input closes.
mkfifo "$home/probe.in"
"$probe" "$window" "$(( 60000 * ${TOLVA_TEST_TIME_FACTOR:-1} ))" < "$home/probe.in" > "$home/probe.out" & probe_pid=$!
exec 7>"$home/probe.in"
# Return sends the waiting question; the first message of a chat opens the mode
# card, where Return again sends.
for _ in $(seq 1 "$(checks 60 1)"); do
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Return
  for _ in $(seq 1 20); do
    [ -n "$(when "calls sent")" ] && break
    sleep 0.1
  done
  [ -n "$(when "calls sent")" ] && break
done
[ -n "$(when "calls sent")" ] || { echo "the question was never sent"; tail -n 40 "$log"; exit 1; }
for _ in $(seq 1 "$(checks 300 10)"); do
  [ -n "$(when "results")" ] && break
  kill -0 "$tolva_pid" 2>/dev/null || { echo "tolva ended during the calls"; tail -n 40 "$log"; exit 1; }
  sleep 0.1
done
[ -n "$(when "results")" ] || { echo "no results reached the model"; tail -n 40 "$log"; exit 1; }
exec 7>&-
wait "$probe_pid" || { echo "the event loop did not answer: $(cat "$home/probe.out")"; exit 1; }
results_ms=$(( ($(when "results") - $(when "calls sent")) / 1000000 ))
away_ms=$(awk '{print $3}' "$home/probe.out")
memory=$(peak)
sent=$(awk '/^results/ {print $2; exit}' "$out")
echo "$calls calls: $sent results reached the model $results_ms ms after the calls; the event loop was away $away_ms ms at most ($(cat "$home/probe.out")); peak resident memory $memory MB"
[ "$sent" = "$calls" ] || { echo "the model got $sent results of $calls"; exit 1; }
[ "$(tail -n 1 "$requests")" = "{\"results\": $calls, \"distinct\": $calls}" ] ||
  { echo "the results are not one for each file: $(tail -n 1 "$requests")"; exit 1; }

# The same calls again, and SIGTERM while their results come in.
sent_before=$(grep -c "^calls sent" "$out")
say "Read them again" "$requests"
for _ in $(seq 1 "$(checks 60 100)"); do
  [ "$(grep -c "^calls sent" "$out")" -gt "$sent_before" ] && break
  sleep 0.01
done
quit_by_sigterm
echo "SIGTERM while the second calls run: exit status $status after $quit_ms ms"
[ "$status" -eq 0 ] || { echo "the quit did not end in order"; tail -n 40 "$log"; exit 1; }
[ "$results_ms" -lt "$FLOOD_RESULTS_MS" ] || { echo "the results took $FLOOD_RESULTS_MS ms or more"; exit 1; }
[ "$memory" -lt "$FLOOD_PEAK_MB" ] || { echo "the peak resident memory reached $FLOOD_PEAK_MB MB"; exit 1; }
[ "$quit_ms" -lt "$FLOOD_QUIT_MS" ] || { echo "the quit took $FLOOD_QUIT_MS ms or more"; tail -n 40 "$log"; exit 1; }
SESSION
