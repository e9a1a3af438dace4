#!/usr/bin/env bash
# The real binary killed with SIGKILL, trial after trial, at a random point of
# one of five moments of a session: starting, typing, sending (right after
# Return), streaming the answer, and saving (just after an answer ended, while
# its writes are due). Every trial's launch is the restart after the trial
# before; after each kill, killed_session_check.py judges the files: every JSON
# file decodes, every message the model server received is in the
# conversations file, and every conversation stored before the trial is there
# unchanged. A last launch and an orderly quit end the table. Prints the
# totals by moment and fails on any fault.
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          tests/app/kill_table.sh <tolva> [trials (300)] [seed]
set -euo pipefail
tolva=$1 trials=${2:-300} seed=${3:-$$}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support TOLVA_APP_TESTS=$here
# shellcheck source=chat_session.sh
. "$here/chat_session.sh"
begin_chat_session steady

"$here/../support/with-xvfb" bash -s "$tolva" "$requests" "$home" "$trials" "$seed" <<'SESSION'
set -euo pipefail
. "$TOLVA_TEST_SUPPORT/wait-bound.sh"
. "$TOLVA_APP_TESTS/chat_session.sh"
tolva=$1 requests=$2 home=$3 trials=$4 seed=$5
RANDOM=$seed
store=$XDG_DATA_HOME/Tolva/conversations.json
log=$home/tolva.log
moments=(starting typing sending streaming saving)
declare -A ran=() failed=()
for moment in "${moments[@]}"; do ran[$moment]=0; failed[$moment]=0; done
faults=0

# A random wait of up to MS milliseconds.
pause() { sleep "$(printf '0.%03d' $((RANDOM % $1)))"; }
answers() { grep -c "^answered" "$home/server.out" || true; }
killed() { kill -9 "$tolva_pid" 2>/dev/null || true; wait "$tolva_pid" 2>/dev/null || true; }
judge() {
  local what=$1 verdict
  verdict=$(python3 "$TOLVA_APP_TESTS/killed_session_check.py" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$store" \
              "$home/before.json" "$requests" 2>>"$home/faults.log") && return 0
  echo "$what: $verdict" | tee -a "$home/faults.log"
  return 1
}

echo "seed $seed, $trials trials"
for trial in $(seq 1 "$trials"); do
  rm -f "$home/before.json"
  [ -f "$store" ] && cp "$store" "$home/before.json"
  moment=${moments[$((RANDOM % ${#moments[@]}))]}
  question="Question $trial: what about item $RANDOM?"
  if [ "$moment" = starting ]; then
    "$tolva" 2>>"$log" & tolva_pid=$!
    pause 1500
  else
    launch_tolva "$tolva" "$log"
    case $moment in
      typing)
        xdotool windowfocus --sync "$(main_window)" 2>/dev/null || true
        xdotool type --delay 25 "$question" & typist=$!
        pause 900
        kill "$typist" 2>/dev/null || true
        wait "$typist" 2>/dev/null || true ;;
      sending)
        before=$(requests_received "$requests")
        xdotool windowfocus --sync "$(main_window)" 2>/dev/null || true
        xdotool type --delay 10 "$question"
        xdotool key Return
        pause 150
        xdotool key Return
        pause 300 ;;
      streaming)
        say "$question" "$requests"
        pause 800 ;;
      saving)
        done=$(answers)
        say "$question" "$requests"
        for _ in $(seq 1 "$(checks 30 20)"); do
          [ "$(answers)" -gt "$done" ] && break
          sleep 0.05
        done
        pause 700 ;;
    esac
  fi
  killed
  ran[$moment]=$((ran[$moment] + 1))
  if ! judge "trial $trial ($moment)"; then
    failed[$moment]=$((failed[$moment] + 1))
    faults=$((faults + 1))
  fi
done

# The restart after the last kill, then an orderly quit.
rm -f "$home/before.json"
[ -f "$store" ] && cp "$store" "$home/before.json"
launch_tolva "$tolva" "$log"
kill "$tolva_pid"
if wait "$tolva_pid"; then :; else
  status=$?
  echo "the last launch did not quit in order (exit status $status); the end of its log:"
  tail -n 60 "$log"
  faults=$((faults + 1))
fi
judge "after the last restart" || faults=$((faults + 1))

echo "moment     trials  faults"
for moment in "${moments[@]}"; do
  printf "%-10s %6d  %6d\n" "$moment" "${ran[$moment]}" "${failed[$moment]}"
done
conversations=$(python3 -c 'import json,sys; c=json.load(open(sys.argv[1])); print(len(c), sum(len(x["messages"]) for x in c))' "$store")
echo "requests received: $(requests_received "$requests"); stored: ${conversations% *} conversations, ${conversations#* } messages"
echo "faults: $faults"
[ -s "$home/faults.log" ] && cat "$home/faults.log"
[ "$faults" -eq 0 ]
SESSION
