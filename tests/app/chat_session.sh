# Sourced by the scripts that chat with the real binary on a virtual X server,
# against tests/app/recording_model_server.py on the local provider's port.
# Needs wait-bound.sh sourced, a private home (private-home.sh) and DISPLAY.

# chat_settings: the settings of a user who chats with the local model.
chat_settings() {
  mkdir -p "$XDG_CONFIG_HOME/Tolva"
  cat > "$XDG_CONFIG_HOME/Tolva/defaults.json" <<'EOF'
{"HasCompletedOnboarding": true, "ReturnToSend": true, "ShowWelcomeWindowOnLaunch": false,
 "CurrentAIProvider": "ollama", "CurrentAIModel": "local-coder:7b"}
EOF
}

# serve_model OUTPUT SERVER ARGUMENT...: a model server script of this folder on
# port 11434, its output in OUTPUT, once it listens; sets server_pid.
serve_model() {
  local output=$1 server=$2
  shift 2
  if (exec 3<>/dev/tcp/127.0.0.1/11434) 2>/dev/null; then
    echo "port 11434 is taken: a local model server already runs here"; return 1
  fi
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/$server" "$@" > "$output" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 "$(checks 10 10)"); do
    grep -q listening "$output" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the model server did not start"; cat "$output"; return 1
}

# start_model_server ANSWER REQUESTS OUTPUT: the model server answering ANSWER,
# recording each request in REQUESTS; sets server_pid.
start_model_server() {
  serve_model "$3" recording_model_server.py "$1" 11434 "$2"
}

# start_tool_model_server NOTE REQUESTS OUTPUT: the model server that answers
# each question with a read_file round of NOTE, recording each request in
# REQUESTS; sets server_pid.
start_tool_model_server() {
  serve_model "$3" loopback_local_model.py 11434 "$1" "$2"
}

# begin_private_home: a private home in a new folder; sets home, and takes it
# (and the model server, once one is started) away when the script exits.
begin_private_home() {
  home=$(mktemp -d)
  stop_on_exit "$home"
  # shellcheck source=../support/private-home.sh
  . "$(dirname "${BASH_SOURCE[0]}")/../support/private-home.sh"
  use_private_home "$home"
}

# begin_chat_session ANSWER: a private home with the chat settings and the model
# server answering ANSWER; sets home, requests and server_pid, and takes both
# away when the script exits.
begin_chat_session() {
  begin_private_home
  chat_settings
  requests=$home/requests.jsonl
  start_model_server "$1" "$requests" "$home/server.out"
}

# stop_on_exit FOLDER: when the script exits, the model server (server_pid) is
# stopped and FOLDER removed.
stop_on_exit() {
  server_pid=
  session_folder=$1
  trap end_chat_session EXIT
}
end_chat_session() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$session_folder"
}

# requests_received REQUESTS: how many chat requests reached the server.
requests_received() { wc -l < "$1" 2>/dev/null || echo 0; }

# main_window: the id of the mapped main window, empty while there is none.
main_window() { xdotool search --onlyvisible --name "^Tolva$" 2>/dev/null | head -1 || true; }

# launch_tolva TOLVA LOG: starts it and waits for its main window; sets tolva_pid.
launch_tolva() {
  "$1" 2>>"$2" & tolva_pid=$!
  for _ in $(seq 1 "$(checks 60 20)"); do
    [ -n "$(main_window)" ] && return 0
    kill -0 "$tolva_pid" 2>/dev/null || { echo "tolva exited early"; tail -n 40 "$2"; return 1; }
    sleep 0.05
  done
  echo "no main window appeared"; return 1
}

# composer_text: what the composer of the focused main window holds, as the
# clipboard gets it; the selection is left at its end.
composer_text() {
  xdotool key ctrl+a ctrl+c End
  xclip -selection clipboard -o 2>/dev/null || true
}

# say TEXT REQUESTS: types TEXT into the composer and sends it, as a user does;
# returns once the request that carries it has reached the server. A key that
# comes before the composer is ready for it is lost, so what the composer holds
# is read back before the send, and typed again when it differs. The first
# message of a chat opens the mode card, where Return sends.
say() {
  local text=$1 requests=$2 window before
  before=$(requests_received "$requests")
  for _ in $(seq 1 "$(checks 60 1)"); do
    window=$(main_window)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key ctrl+a BackSpace
    xdotool type --delay 15 "$text"
    [ "$(composer_text)" = "$text" ] || { sleep 0.5; continue; }
    xdotool key Return
    for _ in $(seq 1 10); do
      [ "$(requests_received "$requests")" -gt "$before" ] && return 0
      sleep 0.1
    done
    # The mode card of a first message: Return again sends.
    [ -n "$(composer_text)" ] && xdotool key Return
    for _ in $(seq 1 "$(checks 10 10)"); do
      [ "$(requests_received "$requests")" -gt "$before" ] && return 0
      sleep 0.1
    done
  done
  echo "\"$text\" was never sent"; return 1
}

# quit_by_sigterm: sends SIGTERM to tolva_pid and waits for it to end; sets
# status (its exit status) and quit_ms (how long the end took), and clears the
# EXIT trap that would kill it.
quit_by_sigterm() {
  local started ended
  started=$(date +%s%N)
  kill -TERM "$tolva_pid"
  status=0
  wait "$tolva_pid" || status=$?
  ended=$(date +%s%N)
  trap - EXIT
  quit_ms=$(( (ended - started) / 1000000 ))
}
