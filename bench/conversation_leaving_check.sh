#!/usr/bin/env bash
# Whether tolva gives back what a long conversation took: a conversation of
# 10,000 messages opened from the sidebar and left for an empty chat 25 times,
# with the resident memory after each leave and 5 s after the last. Run by hand on
# a Release build; nothing is asserted. The clicks land where the window
# manager puts tolva's window of its first size, with the sidebar's rows in the
# order the store gives (the empty chat first, then the long conversation).
#
# Usage: tests/support/with-gnome-keyring bench/conversation_leaving_check.sh <tolva> [times]
set -euo pipefail
tolva=$1 times=${2:-25}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../tests/app/generate_conversations_store.py" "$work/store.json" 1 10000

"$here/../tests/support/with-xvfb" bash -s "$tolva" "$times" "$work" <<'SESSION'
set -euo pipefail
tolva=$1 times=$2 work=$3
unset QT_QPA_PLATFORM
home=$work/home
mkdir -p "$home/.config/Tolva" "$home/.local/share/Tolva" "$home/.runtime"
chmod 0700 "$home/.runtime"
echo '{"HasCompletedOnboarding": true, "ShowWelcomeWindowOnLaunch": false}' > "$home/.config/Tolva/defaults.json"
cp "$work/store.json" "$home/.local/share/Tolva/conversations.json"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/.runtime
"$tolva" 2>"$work/log" & pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
until grep -q "First conversation row drawn" "$work/log"; do sleep 0.2; done
sleep 3
rss() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }
long_row=355 empty_row=303
echo "before the first open: $(rss) MB"
for i in $(seq 1 "$times"); do
  xdotool mousemove 1015 "$long_row" click 1
  sleep 2.5
  open=$(rss)
  xdotool mousemove 1015 "$empty_row" click 1
  sleep 2.5
  echo "open and leave $i: $open MB open, $(rss) MB left"
done
sleep 5
echo "idle 5 s after the last leave: $(rss) MB"
SESSION
