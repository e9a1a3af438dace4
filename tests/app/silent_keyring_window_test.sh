#!/usr/bin/env bash
# Starts the real tolva binary while the Secret Service owns its bus name but never
# answers, on a private virtual X server, and requires its main window within two
# seconds: reading the keys must not hold up the window. A sanitized build on a
# busy machine can need that long to start at all, so the same binary is first
# timed on a bus without any keyring (the quicker of two starts each); then the window may come up to three
# seconds after that start-up time, which a busy machine's jitter stays under
# while a wait on the keyring (its 5 s bound, 24 s a read before) does not.
# Usage: silent_keyring_window_test.sh <path to tolva> (inside tests/support/with-silent-keyring)
set -euo pipefail
tolva=$1
here=$(cd "$(dirname "$0")" && pwd)
unset QT_QPA_PLATFORM

# Prints the milliseconds from launch to the main window.
if [ "${2-}" = --time ]; then
  exec "$here/../support/with-xvfb" bash -c '
    started=$(date +%s%N)
    "$1" & pid=$!
    # The bound only keeps a broken run from hanging; the time is judged by the caller.
    for _ in $(seq 1 600); do
      if xwininfo -root -tree 2>/dev/null | grep -q "\"Tolva\""; then
        echo $(( ($(date +%s%N) - started) / 1000000 ))
        kill "$pid"; wait "$pid" 2>/dev/null || true
        exit 0
      fi
      kill -0 "$pid" 2>/dev/null || { echo "tolva exited early" >&2; exit 1; }
      sleep 0.05
    done
    kill "$pid"; echo "no window titled Tolva appeared" >&2; exit 1
  ' _ "$tolva"
fi

# Each start is timed twice, alternating, and the quicker kept: one start on a
# loaded machine can lose a second or more to the scheduler, a wait on the
# keyring is lost every time.
silent=
baseline=
for _ in 1 2; do
  s=$("$0" "$tolva" --time | tail -n 1)
  b=$("$here/../support/with-session-bus" "$0" "$tolva" --time | tail -n 1)
  if [ -z "$silent" ] || [ "$s" -lt "$silent" ]; then silent=$s; fi
  if [ -z "$baseline" ] || [ "$b" -lt "$baseline" ]; then baseline=$b; fi
done
echo "main window shown after ${silent} ms with a silent keyring, ${baseline} ms with none"
if [ "$silent" -le 2000 ] || [ "$silent" -le $((baseline + 3000)) ]; then
  exit 0
fi
echo "the window waited for the keyring"
exit 1
