#!/usr/bin/env bash
# Starts tolva on a virtual X server and asks it something three times from the
# command line, as a launcher or a script would (`tolva --ask hello`): each later
# launch hands its question to the running copy, which puts it in the empty chat
# it already has rather than opening another. Nothing was sent: the
# conversations file holds that one empty chat, and a restart takes it up again
# rather than adding another.
# Usage: ask_reuses_the_empty_chat_test.sh <path to tolva> (inside tests/support/with-gnome-keyring)
set -euo pipefail
tolva=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
export XDG_RUNTIME_DIR=$home/.runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Tolva"
unset QT_QPA_PLATFORM TOLVA_HEADLESS
printf '{"HasCompletedOnboarding": true}\n' > "$XDG_CONFIG_HOME/Tolva/defaults.json"
store=$XDG_DATA_HOME/Tolva/conversations.json

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  tolva=$1 log=$2 store=$3
  main_windows() { xwininfo -root -tree 2>/dev/null | grep -c "\"Tolva\": (\"tolva\"" || true; }
  launch() {
    "$tolva" 2>>"$log" & pid=$!
    for _ in $(seq 1 "$(checks 60 10)"); do
      [ "$(main_windows)" -ge 1 ] && return 0
      kill -0 "$pid" 2>/dev/null || { echo "tolva exited early"; cat "$log"; exit 1; }
      sleep 0.1
    done
    echo "no main window"; exit 1
  }
  quit() { kill "$pid"; wait "$pid" 2>/dev/null || true; }
  # The stored chats, as "<count> <messages of all>".
  chats() { python3 -c "import json,sys; c=json.load(open(sys.argv[1])); print(len(c), sum(len(x[\"messages\"]) for x in c))" "$store"; }

  launch
  trap "kill $pid 2>/dev/null || true" EXIT
  for i in 1 2 3; do
    timeout "$(checks 30 1)" "$tolva" --ask hello 2>>"$log.ask" || { echo "launch $i did not hand over"; cat "$log.ask"; exit 1; }
    for _ in $(seq 1 "$(checks 60 10)"); do
      [ "$(grep -c "Outside request: TolvaShortcutAsk" "$log")" -ge "$i" ] && break
      sleep 0.1
    done
    [ "$(grep -c "Outside request: TolvaShortcutAsk" "$log")" -ge "$i" ] || { echo "question $i never arrived"; cat "$log"; exit 1; }
  done
  quit
  [ "$(chats)" = "1 0" ] || { echo "not one empty chat:"; cat "$store"; exit 1; }
  launch
  quit
  [ "$(chats)" = "1 0" ] || { echo "a restart added an empty chat:"; cat "$store"; exit 1; }
  echo "three questions and a restart, one chat"
' _ "$tolva" "$home/tolva.log" "$store"
