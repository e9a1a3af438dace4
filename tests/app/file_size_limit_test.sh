#!/usr/bin/env bash
# Starts the real tolva binary under a file-size limit (ulimit -f) below the size
# of its next save: the conversations file, which the start writes again without
# the stored conversation that has no messages. The save fails with the system's reason, which the log
# shows; the program keeps running; the stored file stays byte for byte.
# Usage: tests/support/with-gnome-keyring tests/app/file_size_limit_test.sh <path to tolva>
set -euo pipefail
tolva=$1
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# shellcheck source=../support/private-home.sh
. "$here/../support/private-home.sh"
use_private_home "$home"
mkdir -p "$XDG_DATA_HOME/Tolva" "$XDG_CONFIG_HOME/Tolva"
echo '{"HasCompletedOnboarding": true}' > "$XDG_CONFIG_HOME/Tolva/defaults.json"

# One stored conversation of about 300 KB, and one without messages; the limit
# is 200 KiB.
stored=$XDG_DATA_HOME/Tolva/conversations.json
/usr/bin/python3 - "$stored" <<'EOF'
import json, sys
message = {"id": "A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F", "role": "user", "content": "x" * 300000,
           "timestamp": 0.25, "isBranch": False, "children": []}
conversation = {"id": "6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162", "title": "Long", "messages": [message],
                "createdAt": 0, "updatedAt": 0, "threads": [], "branches": [], "viewMode": "linear"}
with open(sys.argv[1], "w") as out:
    empty = dict(conversation, id="7C2F3D5B-1A4E-4F6C-8B8D-2E3F40516273", title="Empty", messages=[])
    json.dump([conversation, empty], out)
EOF
cp "$stored" "$home/before.json"

"$here/../support/with-xvfb" bash -c '
  tolva=$1 log=$2
  # The limit is the program'"'"'s alone: the X server and this shell keep theirs.
  ( ulimit -f 200; exec "$tolva" ) 2>"$log" & pid=$!
  # The program saves on its way out: the private home is removed only after it ended.
  trap "kill \$pid 2>/dev/null && wait \$pid; true" EXIT
  alive() { kill -0 "$pid" 2>/dev/null || { echo "tolva ended under the size limit"; cat "$log"; exit 1; }; }
  for _ in $(seq 1 600); do
    grep -q "Failed to save conversations" "$log" && break
    alive; sleep 0.1
  done
  grep "Failed to save conversations" "$log" | grep -q "File too large" ||
    { echo "no save error with the system'"'"'s reason"; cat "$log"; exit 1; }
  if grep -q "Unknown error" "$log"; then echo "a save error without its reason"; cat "$log"; exit 1; fi
  grep -m1 "Failed to save conversations" "$log"
  # Up a while after the failed save.
  sleep 3; alive
  echo "the save failed with its reason and tolva is still up"
' _ "$tolva" "$home/tolva.log"
cmp "$home/before.json" "$stored" || { echo "the stored conversations changed"; exit 1; }
echo "the stored conversations are byte-identical"
