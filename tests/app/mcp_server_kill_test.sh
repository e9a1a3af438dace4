#!/usr/bin/env bash
# The real binary killed with SIGKILL while the model's call of an MCP stdio
# server's tool runs and never returns, trial after trial: each time the
# server, the child it started and the process that keeps them are gone once
# the binary is, waited for within a bound. Each trial is a fresh launch on the
# same private home; the server logs what it read and its ids.
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          tests/app/mcp_server_kill_test.sh <tolva> [trials (20)]
set -euo pipefail
tolva=$1 trials=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
# shellcheck source=chat_session.sh
. "$here/chat_session.sh"
begin_private_home
chat_settings

project=$home/work/app
server_log=$home/mcp.log
mkdir -p "$project" "$HOME/.tolva" "$XDG_DATA_HOME/Tolva"
cat > "$HOME/.tolva/mcp-servers.json" <<EOF
{"servers": [{"id": "f", "name": "Fault", "enabled": true,
  "transport": {"type": "stdio", "command": "/usr/bin/python3",
                "args": ["$here/../support/mcp_fault_server.py", "silent-call-child", "$server_log"]}}]}
EOF
# The user allowed this tool for good, so the call goes out unasked.
cat > "$XDG_DATA_HOME/Tolva/exec-approvals.json" <<'EOF'
{"version": 1, "security": "ask", "askOnMiss": true, "allowlist": [],
 "mcpTools": [{"server": "f", "tool": "echo"}]}
EOF
requests=$home/requests.jsonl
serve_model "$home/server.out" mcp_call_model.py 11434 mcp_f_echo "$requests"

"$here/../support/with-xvfb" bash -s "$tolva" "$project" "$requests" "$server_log" "$home" "$trials" <<'SESSION'
set -euo pipefail
. "$TOLVA_TEST_SUPPORT/wait-bound.sh"
tolva=$1 project=$2 requests=$3 server_log=$4 home=$5 trials=$6
faults=0
calls() { grep -c '"tools/call"' "$server_log" 2>/dev/null || true; }
logged() { sed -n "s/^$1 //p" "$server_log" 2>/dev/null | tail -1; }
gone() { ! kill -0 "$1" 2>/dev/null || grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; }
# The server's group, keeper included: every process whose group its id leads.
group_members() { ps -eo pid=,pgid=,stat= | awk -v g="$1" '$2 == g && $3 !~ /^Z/ { print $1 }'; }
# wait_for WHAT SECONDS TEST...: runs TEST until it holds, within the bound.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq 1 "$(checks "$seconds" 20)"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "tolva exited before $what"; tail -n 30 "$log"; return 1; }
    sleep 0.05
  done
  echo "no $what"; return 1
}
window_up() { [ -n "$(xdotool search --onlyvisible --name '^Tolva$' 2>/dev/null | head -1)" ]; }
asked() { grep -q "Outside request: TolvaAgentTask" "$log"; }
connected() { grep -q "Connected to f" "$log"; }
called() { [ "$(calls)" -gt 0 ]; }
# Return sends; the first message of a chat opens the mode card, where Return
# again sends. A key that comes before the composer is ready is lost, so Return
# is pressed again every second until the question reaches the model.
presses=0
sent() {
  [ "$(wc -l < "$requests")" -gt "$before" ] && return 0
  if [ $((presses++ % 20)) -eq 0 ]; then
    xdotool search --onlyvisible --name '^Tolva$' windowfocus --sync key Return 2>/dev/null || true
  fi
  return 1
}

for trial in $(seq 1 "$trials"); do
  rm -f "$server_log"
  log=$home/tolva-$trial.log
  before=$(wc -l < "$requests")
  "$tolva" --agent-task "Echo x through the tool" --working-directory "$project" 2>"$log" & pid=$!
  if ! { wait_for "main window" 60 window_up && wait_for "question in the composer" 60 asked &&
         wait_for "MCP connection" 60 connected && wait_for "request" 60 sent &&
         wait_for "tools/call at the server" 60 called; }; then
    echo "trial $trial: the call never reached the server"; tail -n 3 "$requests" || true
    grep -i "tools take about" "$log" || true
    kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
    faults=$((faults + 1)); continue
  fi
  server=$(logged pid) child=$(logged child)
  members=$(group_members "$server")
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  all_gone() {
    gone "$server" && gone "$child" || return 1
    for member in $members; do gone "$member" || return 1; done
  }
  for _ in $(seq 1 "$(checks 10 20)"); do
    all_gone && break
    sleep 0.05
  done
  if all_gone; then
    echo "trial $trial: server $server, its child $child and its group ($(echo $members)) ended with tolva"
  else
    echo "trial $trial: still running after tolva was killed:"
    ps -o pid,pgid,stat,args -p "$server,$child" 2>/dev/null || true
    faults=$((faults + 1))
    kill -9 "$server" "$child" $members 2>/dev/null || true
  fi
done
echo "$((trials - faults)) of $trials trials left no MCP process behind"
[ "$faults" -eq 0 ]
SESSION
