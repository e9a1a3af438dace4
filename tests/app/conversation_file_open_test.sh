#!/usr/bin/env bash
# Installs the build into a temporary prefix and opens .tolva files as the desktop
# does, with that prefix's launcher and MIME database: `tolva FILE` starts the app
# on one file, `xdg-open` hands the next to it through the launcher (a second
# launch that forwards), and each conversation lands in the conversations file
# and is the one shown. A damaged file says why and stores nothing.
# Usage: conversation_file_open_test.sh <build folder> (inside tests/support/with-gnome-keyring)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=../support/installed-app.sh
. "$here/../support/installed-app.sh"
install_app "$build" "$scratch"

# Two conversations of one fixture, told apart by their ids, and one cut short.
fixture=$here/../fixtures/export/conversation.json
files=$scratch/files
mkdir -p "$files"
python3 - "$fixture" "$files" <<'PY'
import json, sys
conversation = json.load(open(sys.argv[1]))
conversation["title"] = "Started with the app"
json.dump(conversation, open(sys.argv[2] + "/first.tolva", "w"))
conversation["id"] = "0D7C1E2A-5B3F-4C6D-8E9F-A0B1C2D3E4F5"
conversation["title"] = "Opened from the file manager"
json.dump(conversation, open(sys.argv[2] + "/Second one.tolva", "w"))
PY
head -c 200 "$files/first.tolva" >"$files/damaged.tolva"
first=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["id"])' "$files/first.tolva")
second=0D7C1E2A-5B3F-4C6D-8E9F-A0B1C2D3E4F5
[ "$(cd "$files" && xdg-mime query default "$(xdg-mime query filetype first.tolva)")" = tolva.desktop ] ||
    { echo "the prefix does not make tolva the default for .tolva files"; exit 1; }

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  files=$1 log=$2 store=$3 first=$4 second=$5
  # The ids the conversations file holds, one a line.
  stored() { python3 -c "import json,sys; [print(c[\"id\"]) for c in json.load(open(sys.argv[1]))]" "$store" 2>/dev/null || true; }
  waitFor() {
    for _ in $(seq 1 "$(checks 90 10)"); do
      eval "$1" && return 0
      kill -0 "$pid" 2>/dev/null || { echo "tolva exited"; cat "$log"; exit 1; }
      sleep 0.1
    done
    echo "never: $2"; cat "$log"; exit 1
  }

  (cd "$files" && exec tolva first.tolva) 2>"$log" & pid=$!
  # The program saves on its way out: the private home is removed only after it ended.
  trap "kill \$pid 2>/dev/null && wait \$pid; true" EXIT
  waitFor "grep -q \"Showing conversation $first from a conversation file\" \"$log\"" "the first file was shown"
  waitFor "stored | grep -qx $first" "the first file was stored"

  xdg-open "$files/Second one.tolva" 2>"$log.open" || { echo "xdg-open failed"; cat "$log.open"; exit 1; }
  waitFor "grep -q \"A later launch forwarded\" \"$log\"" "the launch the desktop started handed over"
  waitFor "grep -q \"Showing conversation $second from a conversation file\" \"$log\"" "the second file was shown"
  waitFor "stored | grep -qx $second" "the second file was stored"

  before=$(stored)
  xdg-open "$files/damaged.tolva" 2>>"$log.open" || { echo "xdg-open failed"; cat "$log.open"; exit 1; }
  waitFor "grep -q \"Could not open the conversation file: \" \"$log\"" "the damaged file said why"
  [ "$(stored)" = "$before" ] || { echo "the damaged file changed what is stored"; stored; exit 1; }
  [ "$(grep -c "Showing conversation" "$log")" -eq 2 ] || { echo "the damaged file was shown"; cat "$log"; exit 1; }
  echo "both files stored and shown; the damaged one said why and stored nothing"
' _ "$files" "$scratch/tolva.log" "$XDG_DATA_HOME/Tolva/conversations.json" "$first" "$second"
