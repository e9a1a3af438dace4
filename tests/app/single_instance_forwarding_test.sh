#!/usr/bin/env bash
# Starts tolva on a virtual X server, then launches it a second time with a
# tolva:// URL: the second copy must hand the URL to the first and quit at once
# without a window of its own, and the first copy must route the URL.
# Usage: single_instance_forwarding_test.sh <path to tolva> (inside tests/support/with-gnome-keyring)
set -euo pipefail
tolva=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# shellcheck source=../support/private-home.sh
. "$here/../support/private-home.sh"
use_private_home "$home"

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  tolva=$1 log=$2
  main_windows() { xwininfo -root -tree 2>/dev/null | grep -c "\"Tolva\": (\"tolva\"" || true; }

  "$tolva" 2>"$log" & pid=$!
  # The program saves on its way out: the private home is removed only after it ended.
  trap "kill \$pid 2>/dev/null && wait \$pid; true" EXIT
  for _ in $(seq 1 "$(checks 60 10)"); do
    [ "$(main_windows)" -ge 1 ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the first copy exited early"; cat "$log"; exit 1; }
    sleep 0.1
  done
  [ "$(main_windows)" -eq 1 ] || { echo "the first copy showed no main window"; exit 1; }

  # The second copy must end by itself; the bound only stops a copy that would
  # stay (a sanitized build starts slowly on a loaded machine).
  start=$(date +%s%N)
  if ! timeout "$(checks 30 1)" "$tolva" "tolva://ask?text=hello%20from%20a%20second%20launch" 2>"$log.second"; then
    echo "the second copy did not exit cleanly"; cat "$log.second"; exit 1
  fi
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))

  # The URL waits for the root view, which comes after the splash (at most 4 s).
  for _ in $(seq 1 "$(checks 60 10)"); do
    grep -q "Outside request: TolvaServiceAsk" "$log" && break
    sleep 0.1
  done
  grep -q "A later launch forwarded 1 argument(s)" "$log" || { echo "no forwarded launch arrived"; cat "$log"; exit 1; }
  grep -q "Outside request: TolvaServiceAsk" "$log" || { echo "the URL was not routed"; cat "$log"; exit 1; }
  [ "$(main_windows)" -eq 1 ] || { echo "a second main window appeared"; exit 1; }
  kill -0 "$pid" || { echo "the first copy is gone"; exit 1; }
  echo "forwarded to the running copy in ${elapsed_ms} ms"
' _ "$tolva" "$home/first.log"
