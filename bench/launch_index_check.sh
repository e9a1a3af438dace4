#!/usr/bin/env bash
# How tolva starts over 10,000 stored conversations of 50 messages: the
# longest the window went without a drawing while the splash animates (from its
# first frame to its animation's end: a GUI thread held up by the conversation
# list shows as a gap in its frames), then from the animation's end to the
# first conversation row (the splash, faded out, waits 50 ms before it hands
# over, then the content's first frame), then the resident memory of tolva
# idling 10 s and 15 s after its start. Run by hand on a Release build; nothing is
# asserted.
#
# Usage: tests/support/with-gnome-keyring bench/launch_index_check.sh \
#          <tolva> <tolva_window_map_time> [rounds] [conversations] [messages]
set -euo pipefail
tolva=$1 maptime=$2 rounds=${3:-5} conversations=${4:-10000} messages=${5:-50}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/../tests/app/generate_conversations_store.py" "$work/store.json" "$conversations" "$messages"
echo "store: $(du -h "$work/store.json" | cut -f1) ($conversations x $messages)"
echo "load: $(uptime)"

"$here/../tests/support/with-xvfb" bash -s "$tolva" "$maptime" "$rounds" "$work" <<'SESSION'
set -euo pipefail
tolva=$1 maptime=$2 rounds=$3 work=$4
unset QT_QPA_PLATFORM
home=$work/home
mkdir -p "$home/.config/Tolva" "$home/.local/share/Tolva" "$home/.runtime"
chmod 0700 "$home/.runtime"
echo '{"HasCompletedOnboarding": true, "ShowWelcomeWindowOnLaunch": false}' > "$home/.config/Tolva/defaults.json"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/.runtime
fresh_store() { cp "$work/store.json" "$home/.local/share/Tolva/conversations.json"; }

first="First window frame drawn" ended="Splash animation ended" row="First conversation row drawn"
for round in $(seq 1 "$rounds"); do
  fresh_store
  # mapped, first frame, animation's end, first row, then for each stretch the
  # longest gap between drawings and the drawings; taken whole, so the next
  # round starts once this one's tolva has ended
  times=$("$maptime" --line "$first" --line "$ended" --line "$row" \
    --gaps "$first" "$ended" --gaps "$ended" "$row" Tolva "$tolva")
  read -r map frame end first_row gap drawings handover handover_drawings <<< "$times"
  printf "round %d: mapped %.1f ms, first frame %.1f ms, first conversation row %.1f ms; longest gap in the splash's frames %.1f ms (%d drawings); animation's end to the first row %.1f ms, its longest gap %.1f ms (%d drawings)\n" \
    "$round" "$map" "$frame" "$first_row" "$gap" "$drawings" "$(echo "$first_row - $end" | bc -l)" "$handover" "$handover_drawings"
done

fresh_store
"$tolva" 2>/dev/null & pid=$!
resident() {
  printf "idle resident memory %d s after the start: %.1f MB (%.1f MB of it anonymous)\n" "$1" \
    "$(awk '/^VmRSS/ {print $2 / 1024}' "/proc/$pid/status")" "$(awk '/^RssAnon/ {print $2 / 1024}' "/proc/$pid/status")"
}
sleep 10
resident 10
sleep 5
resident 15
kill "$pid"; wait "$pid" 2>/dev/null || true
echo "load: $(uptime)"
SESSION
