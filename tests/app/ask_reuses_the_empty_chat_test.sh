#!/usr/bin/env bash
# Starts tolva on a virtual X server and asks it something three times from the
# command line, as a launcher or a script would (`tolva --ask hello`): each later
# launch hands its question to the running copy, which puts it in the empty chat
# it already has rather than opening another. Nothing was sent, so nothing is
# stored: the conversations file holds no conversation, and after a restart the
# one chat there is holds nothing but the question, waiting in its composer.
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
# No welcome window: the restarted composer is read through the keyboard focus.
printf '{"HasCompletedOnboarding": true, "ShowWelcomeWindowOnLaunch": false}\n' > "$XDG_CONFIG_HOME/Tolva/defaults.json"
store=$XDG_DATA_HOME/Tolva/conversations.json

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  tolva=$1 log=$2 store=$3 settings=$4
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
  # Whether the settings hold "hello" as a draft: the unsent chat keeps its text there.
  draft_kept() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])).get(\"TolvaConversationDrafts\", {}); sys.exit(0 if \"hello\" in d.values() else 1)" "$settings" 2>/dev/null; }
  # The text of the composer, which has the focus in a window that has just opened,
  # as the clipboard gets it; nothing while the window is not ready for keys.
  composer() {
    window=$(xdotool search --onlyvisible --name "^Tolva$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] || return 0
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key ctrl+a ctrl+c
    xclip -selection clipboard -o 2>/dev/null || true
  }

  launch
  # The program saves on its way out: the private home is removed only after it ended.
  trap "kill \$pid 2>/dev/null && wait \$pid; true" EXIT
  for i in 1 2 3; do
    timeout "$(checks 30 1)" "$tolva" --ask hello 2>>"$log.ask" || { echo "launch $i did not hand over"; cat "$log.ask"; exit 1; }
    for _ in $(seq 1 "$(checks 60 10)"); do
      [ "$(grep -c "Outside request: TolvaShortcutAsk" "$log")" -ge "$i" ] && break
      sleep 0.1
    done
    [ "$(grep -c "Outside request: TolvaShortcutAsk" "$log")" -ge "$i" ] || { echo "question $i never arrived"; cat "$log"; exit 1; }
  done
  # The app is ended as a session ends it; the draft must have reached the
  # settings file first.
  for _ in $(seq 1 "$(checks 30 10)"); do
    draft_kept && break
    sleep 0.1
  done
  draft_kept || { echo "the question was not kept as a draft:"; cat "$settings"; exit 1; }
  quit
  [ "$(chats)" = "0 0" ] || { echo "a chat without a message was stored:"; cat "$store"; exit 1; }
  launch
  typed=
  for _ in $(seq 1 "$(checks 60 2)"); do
    typed=$(composer)
    [ "$typed" = hello ] && break
    kill -0 "$pid" 2>/dev/null || { echo "tolva exited"; cat "$log"; exit 1; }
    sleep 0.5
  done
  [ "$typed" = hello ] || { echo "the restarted composer holds \"$typed\", not the question"; cat "$log"; exit 1; }
  quit
  [ "$(chats)" = "0 0" ] || { echo "a restart stored a chat without a message:"; cat "$store"; exit 1; }
  echo "three questions and a restart: one chat, holding the question in its composer and stored nowhere"
' _ "$tolva" "$home/tolva.log" "$store" "$XDG_CONFIG_HOME/Tolva/defaults.json"
