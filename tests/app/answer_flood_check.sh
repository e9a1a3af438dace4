#!/usr/bin/env bash
# A flood of answer through the real binary: the model server streams 100 MiB
# to one question, in 64 KiB pieces or as one short line per piece. The answer
# ends at its size limit, kept as a partial answer; then a second question gets
# the same flood and the session ends (SIGTERM) while it streams. Prints the
# peak resident memory of the program and how long the quit took; fails when
# the peak reaches 400 MB, when the quit takes 2 s or more or does not end in
# order (exit status 0), or when the file does not hold each question once and
# each partial answer once. The bounds are an optimised build's (CI runs the
# check on one); FLOOD_BOUNDS=0 leaves them out, for a sanitized build's figures.
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          tests/app/answer_flood_check.sh <tolva> [deltas|lines]
set -euo pipefail
tolva=$1 shape=${2:-deltas}
export FLOOD_PEAK_MB=400 FLOOD_QUIT_MS=2000 FLOOD_BOUNDS=${FLOOD_BOUNDS:-1}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support TOLVA_APP_TESTS=$here
# shellcheck source=chat_session.sh
. "$here/chat_session.sh"
begin_chat_session "$shape"

"$here/../support/with-xvfb" bash -s "$tolva" "$requests" "$home" "$shape" <<'SESSION'
set -euo pipefail
. "$TOLVA_TEST_SUPPORT/wait-bound.sh"
. "$TOLVA_APP_TESTS/chat_session.sh"
tolva=$1 requests=$2 home=$3 shape=$4
store=$XDG_DATA_HOME/Tolva/conversations.json
log=$home/tolva.log
launch_tolva "$tolva" "$log"
trap 'kill -9 "$tolva_pid" 2>/dev/null || true' EXIT
peak() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$tolva_pid/status"; }
# How many of the stored messages hold TEXT, and how many partial answers.
count() {
  python3 - "$store" "$1" <<'EOF'
import json, sys
try:
    conversations = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    print("0 0"); sys.exit()
messages = [m for c in conversations for m in c["messages"]]
print(sum(m["content"] == sys.argv[2] for m in messages),
      sum(m["role"] == "assistant" and m["content"].endswith("(Partial response: stream interrupted.)") for m in messages))
EOF
}

say "Flood me" "$requests"
asked=$(date +%s%N)
# The answer ends at its limit: the client closes, and the partial answer is stored.
for _ in $(seq 1 "$(checks 300 10)"); do
  [ "$(count "Flood me")" = "1 1" ] && break
  kill -0 "$tolva_pid" 2>/dev/null || { echo "tolva ended during the flood"; tail -n 40 "$log"; exit 1; }
  sleep 0.1
done
[ "$(count "Flood me")" = "1 1" ] || { echo "no partial answer stored: $(count "Flood me")"; tail -n 40 "$log"; exit 1; }
echo "first flood ($shape): stored as a partial answer at its limit $(( ($(date +%s%N) - asked) / 1000000 )) ms after it was asked; peak resident memory $(peak) MB"
grep -m1 "Stream failed" "$log" || true

# The second flood, and the session ends while it streams.
streamed=$(grep -c "^streamed" "$home/server.out" || true)
say "Flood me again" "$requests"
for _ in $(seq 1 "$(checks 120 10)"); do
  [ "$(grep -c "^streamed" "$home/server.out" || true)" -gt "$streamed" ] && break
  sleep 0.1
done
memory=$(peak)
quit_by_sigterm
echo "SIGTERM during the second flood: exit status $status after $quit_ms ms; peak resident memory $memory MB"
[ "$status" -eq 0 ] || { echo "the quit did not end in order"; tail -n 40 "$log"; exit 1; }
if [ "$FLOOD_BOUNDS" = 1 ]; then
  [ "$memory" -lt "$FLOOD_PEAK_MB" ] || { echo "the peak resident memory reached $FLOOD_PEAK_MB MB"; exit 1; }
  [ "$quit_ms" -lt "$FLOOD_QUIT_MS" ] || { echo "the quit took $FLOOD_QUIT_MS ms or more"; tail -n 40 "$log"; exit 1; }
fi
first=$(count "Flood me")
second=$(count "Flood me again")
echo "stored: question 1 x${first% *}, question 2 x${second% *}, partial answers ${second#* }"
[ "$first" = "1 2" ] && [ "$second" = "1 2" ] || { echo "the file does not hold each question and each partial answer once"; exit 1; }
SESSION
