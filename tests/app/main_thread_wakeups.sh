#!/usr/bin/env bash
# Counts how often the main thread of the process TOLVA_PID wakes: after
# SETTLE seconds, the voluntary context switches of that thread over WINDOW
# seconds, read from /proc. Fails when they reach LIMIT.
# Usage: TOLVA_PID=<pid> main_thread_wakeups.sh SETTLE WINDOW LIMIT
# After a tool round (the figure reported for the idle target):
#   tests/support/with-private-loopback tests/support/with-gnome-keyring \
#     tests/app/tool_question_smoke_test.sh <tolva> tests/app/main_thread_wakeups.sh 25 20 5
set -euo pipefail
settle=$1 window=$2 limit=$3
status=/proc/$TOLVA_PID/task/$TOLVA_PID/status
switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "$status"; }
sleep "$settle"
before=$(switches)
sleep "$window"
after=$(switches)
wakes=$((after - before))
echo "the main thread woke $wakes times in $window s, $settle s after the tool round"
[ "$wakes" -lt "$limit" ]
