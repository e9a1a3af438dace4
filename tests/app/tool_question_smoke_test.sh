#!/usr/bin/env bash
# Starts the real tolva binary on a virtual X server with a local model on the
# loopback address (the local provider's default port) and asks, as a user
# would, a question about a file of the open project: the model calls read_file,
# gets the file and answers. The binary must survive the whole tool round and
# stay up afterwards. With a COMMAND, that runs once the tool round has reached
# the model, on the same X server with TOLVA_PID set, and decides the outcome.
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          tests/app/tool_question_smoke_test.sh <path to tolva> [COMMAND...]
set -euo pipefail
tolva=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
# shellcheck source=chat_session.sh
. "$here/chat_session.sh"
begin_private_home

project=$home/work/release
mkdir -p "$project" "$XDG_CONFIG_HOME/Tolva"
printf '# Release notes\n\nVersion 1.4.2 fixes the crash on start-up.\nShip it on Friday.\n' > "$project/notes.md"
cat > "$XDG_CONFIG_HOME/Tolva/defaults.json" <<'EOF'
{"HasCompletedOnboarding": true, "ReturnToSend": true, "CurrentAIProvider": "ollama",
 "CurrentAIModel": "local-coder:7b"}
EOF

requests=$home/requests.jsonl
start_tool_model_server "$project/notes.md" "$requests" "$home/server.out"

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  tolva=$1 project=$2 requests=$3 log=$4
  shift 4
  # The question waits in the composer of a new chat in the project, as a
  # launcher action leaves it.
  "$tolva" --agent-task "What does notes.md say about the next release?" --working-directory "$project" \
    2>"$log" & pid=$!
  # The program saves on its way out: the private home is removed only after it ended.
  trap "kill \$pid 2>/dev/null && wait \$pid; true" EXIT
  alive() { kill -0 "$pid" 2>/dev/null || { echo "tolva exited"; cat "$log"; exit 1; }; }
  window=
  for _ in $(seq 1 "$(checks 60 10)"); do
    # Mapped windows only: the program also makes hidden windows with its name
    # (the quick-chat panel among them), and which comes first in the tree
    # depends on the order they were made in.
    window=$(xdotool search --onlyvisible --name "^Tolva$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    alive; sleep 0.1
  done
  [ -n "$window" ] || { echo "no window titled Tolva appeared"; exit 1; }
  # The request is routed once the chat has replaced the splash.
  for _ in $(seq 1 "$(checks 60 10)"); do
    grep -q "Outside request: TolvaAgentTask" "$log" && break
    alive; sleep 0.1
  done
  grep -q "Outside request: TolvaAgentTask" "$log" || { echo "the question never reached the chat"; cat "$log"; exit 1; }
  # Return sends; the first message of a chat opens the mode card, where Return again sends.
  # On a loaded machine a key can come before the composer is ready for it, so Return is
  # pressed again until the question reaches the model; once it is sent the composer is
  # empty and a further Return sends nothing.
  asked() { grep -q "/v1/chat/completions" "$requests" 2>/dev/null; }
  # Two seconds between presses; the presses go on for two minutes, scaled.
  for _ in $(seq 1 "$(checks 60 1)"); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 1 20); do
      asked && break
      alive; sleep 0.1
    done
    asked && break
  done
  # Where the keys went, for a failure nobody can watch.
  focused() {
    echo "keyboard focus: $(xdotool getwindowfocus getwindowname 2>/dev/null || echo none)"
    echo "mapped windows:"; xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true
  }
  asked || { echo "the question was never sent"; focused; cat "$requests"; cat "$log"; exit 1; }
  answered() { grep -q "\"toolOutputs\": \[\"File: " "$requests" 2>/dev/null; }
  for _ in $(seq 1 "$(checks 60 10)"); do
    answered && break
    alive; sleep 0.1
  done
  answered || { echo "no tool round reached the model"; cat "$requests"; cat "$log"; exit 1; }
  if [ $# -gt 0 ]; then
    TOLVA_PID=$pid "$@"
    exit $?
  fi
  # The answer streams in and is shown; the window must outlive it.
  sleep 5; alive
  grep -q "\"offersReadFile\": true" "$requests" || { echo "read_file was not offered"; exit 1; }
  grep -q "Version 1.4.2 fixes the crash" "$requests" || { echo "the file did not reach the model"; exit 1; }
  echo "the tool round ran and tolva is still up"
' _ "$tolva" "$project" "$requests" "$home/tolva.log" "$@"
