#!/usr/bin/env bash
# The idle app sleeps: the main thread of the real binary, on a virtual X server,
# wakes at most 3 times in every 20 s window of four idle states:
#   empty    an empty store, from 15 s after the start has ended;
#   stored   1,000 conversations of 50 messages stored, from 15 s after the
#            start has ended (its first row drawn);
#   chatted  25 s after an 8-question chat in which every question makes a
#            read_file round, in the session of the empty store;
#   new chat right after New Chat (Ctrl+N) in that session, from the moment
#            the logo of its empty state has stopped bobbing (11 s after).
# A wake-up is what the kernel counts in the thread's voluntary context
# switches. The connection's health check runs every 30 s, so each state is
# watched for 30 s, sampled each second, and the largest count of any 20 s
# window within is the state's figure: one period of that job holds every
# phase of it. The two launches run side by side, each with its own X server,
# bus and home, and talk to one local model server.
# Prints each state's figure and fails when one is over the bound. Run on a
# RelWithDebInfo or Release build, on a quiet machine for the figure:
#   tests/support/with-private-loopback bench/idle_wakeups_check.sh build/release/bin/tolva
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../tests/support apps=$here/../tests/app
# shellcheck source=../tests/support/wait-bound.sh
. "$support/wait-bound.sh"
# IDLE_WAKE_MOST: the most wake-ups a window may hold (3, the optimised
# program's bound, unless the caller says otherwise).
most_allowed=${IDLE_WAKE_MOST:-3} window_s=20 watch_s=30 settle_s=15 after_chat_s=25 questions=8 bob_s=10
# IDLE_AFTER_NEW_CHAT=0 leaves out the state right after New Chat.
after_new_chat=${IDLE_AFTER_NEW_CHAT:-1}

# largest_window: reads lines "NANOSECONDS SWITCHES" and prints the largest
# count of switches between two samples at most window_s apart.
largest_window() {
  awk -v span="$((window_s * 1000000000))" '
    { t[NR] = $1; c[NR] = $2 }
    END {
      most = 0
      for (i = 1; i <= NR; i++)
        for (j = i + 1; j <= NR && t[j] - t[i] <= span; j++)
          if (c[j] - c[i] > most) most = c[j] - c[i]
      print most
    }'
}

# watch_wakeups PID LABEL: samples the thread for watch_s seconds, then says
# the state's figure and fails when it is over the bound. With PERF_OUT set,
# whatever wakes the thread is also recorded (perf: the waker's call graph at
# each wake-up of the thread), into PERF_OUT.<label>.
watch_wakeups() {
  local pid=$1 label=$2 samples status=/proc/$1/task/$1/status perf_pid=
  if [ -n "${PERF_OUT:-}" ]; then
    perf record -q -a -e sched:sched_wakeup --filter "pid == $pid" --call-graph dwarf,16384 \
      -o "$PERF_OUT.${label// /_}" 2>/dev/null & perf_pid=$!
  fi
  samples=$(for _ in $(seq 0 "$watch_s"); do
    echo "$(date +%s%N) $(awk '/^voluntary_ctxt_switches/ {print $2}' "$status")"
    sleep 1
  done)
  [ -n "$perf_pid" ] && { kill -INT "$perf_pid"; wait "$perf_pid" || true; }
  local most
  most=$(largest_window <<<"$samples")
  echo "$label: the main thread woke at most $most times in a $window_s s window"
  [ "$most" -le "$most_allowed" ]
}

# A session on its own X server and bus, started through the wrappers below.
if [ "${1:-}" = --session ]; then
  # The wrappers start the session with an environment of their own: the
  # bound comes as an argument.
  state=$2 tolva=$3 work=$4 most_allowed=$5 after_new_chat=$6
  # shellcheck source=../tests/app/chat_session.sh
  . "$apps/chat_session.sh"
  chat_settings
  # The chat's questions are about a file of the open project: a read outside
  # it asks first, and would hold the round.
  python3 - "$XDG_CONFIG_HOME/Tolva/defaults.json" "$work/project" <<'EOF'
import json, sys
with open(sys.argv[1]) as f:
    defaults = json.load(f)
defaults.update({"WorkingDirectory": sys.argv[2], "AcceptedProjectPaths": [sys.argv[2]]})
with open(sys.argv[1], "w") as f:
    json.dump(defaults, f)
EOF
  mkdir -p "$XDG_DATA_HOME/Tolva"
  [ "$state" = stored ] && cp "$work/stored.json" "$XDG_DATA_HOME/Tolva/conversations.json"
  log=$work/$state.log
  launch_tolva "$tolva" "$log"
  trap 'kill $tolva_pid 2>/dev/null && wait $tolva_pid; true' EXIT
  alive() { kill -0 "$tolva_pid" 2>/dev/null || { echo "tolva exited"; tail -n 40 "$log"; exit 1; }; }
  # The count starts settle_s after the start has ended: the start-up steps have
  # run and, with a stored history, its first row is drawn and the desktop
  # search has indexed it (threads decoding the history contend with the main
  # thread for locks, which the kernel counts as its waits). A sanitized build on
  # a loaded machine takes longer to get there, and the delayed changes of the
  # start (the cursor stops blinking a spell after the composer is focused) with it.
  started=("ProactiveEngine bootstrapped")
  [ "$state" = stored ] && started+=("First conversation row drawn" "Indexed 1001 conversations")
  for line in "${started[@]}"; do
    for _ in $(seq 1 "$(checks 120 10)"); do
      grep -q "$line" "$log" && break
      alive; sleep 0.1
    done
    grep -q "$line" "$log" || { echo "the start never got to \"$line\""; exit 1; }
  done
  sleep "$settle_s"
  alive
  # Every state is watched, and the session fails at its end for any over the bound.
  status=0
  watch_wakeups "$tolva_pid" "$state store" || status=1
  [ "$state" = stored ] && exit "$status"

  requests=$work/requests.jsonl
  answered() { grep -c '"answersTool": true' "$requests" 2>/dev/null || true; }
  for question in $(seq 1 "$questions"); do
    say "What does the note say, question $question?" "$requests"
    for _ in $(seq 1 "$(checks 60 10)"); do
      [ "$(answered)" -ge "$question" ] && break
      alive; sleep 0.1
    done
    [ "$(answered)" -ge "$question" ] || { echo "question $question got no tool round"; tail -n 40 "$log"; exit 1; }
  done
  sleep "$after_chat_s"
  alive
  watch_wakeups "$tolva_pid" "$questions questions with tool rounds, $after_chat_s s after the last" || status=1

  # New Chat, and the count starts once the empty state's logo has settled:
  # its bob (two of 5 s, a step at each pixel it moves) is what the window
  # shows on purpose, and the second after it puts the key's own events and
  # the last step's drawing behind the count.
  if [ "$after_new_chat" = 1 ]; then
    xdotool windowfocus --sync "$(main_window)" 2>/dev/null || true
    xdotool key ctrl+n
    sleep "$bob_s"
    sleep 1
    alive
    watch_wakeups "$tolva_pid" "right after New Chat" || status=1
  fi
  exit "$status"
fi

tolva=$1
work=$(mktemp -d)
# shellcheck source=../tests/app/chat_session.sh
. "$apps/chat_session.sh"
stop_on_exit "$work"
mkdir -p "$work/project"
printf '# Release notes\n\nVersion 1.4.2 fixes the crash on start-up.\n' > "$work/project/notes.md"
start_tool_model_server "$work/project/notes.md" "$work/requests.jsonl" "$work/server.out"
/usr/bin/python3 "$apps/generate_conversations_store.py" "$work/stored.json" 1000 50

session() { "$support/with-gnome-keyring" "$support/with-xvfb" "$here/idle_wakeups_check.sh" --session "$1" "$tolva" "$work" "$most_allowed" "$after_new_chat"; }
session stored > "$work/stored.out" 2>&1 &
stored=$!
status=0
session empty || status=1
wait "$stored" || status=1
cat "$work/stored.out"
exit "$status"
