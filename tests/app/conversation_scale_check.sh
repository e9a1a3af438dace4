#!/usr/bin/env bash
# Times the start of tolva over long conversation histories beside a Qt Widgets
# hello-world built with the same flags (a window of the main window's size with
# a list of rows down its side), on one private X server, alternating the two so
# both meet the same load: when each window is mapped, when tolva's first frame
# (the splash's) is drawn and when its first conversation row is, beside the
# hello-world's list; then the resident memory of tolva idling over the longest
# history. Figures for a Release build on a quiet machine; no
# time bound is asserted here (CTest keeps the functional checks).
#
# Usage: tests/support/with-gnome-keyring tests/app/conversation_scale_check.sh \
#          <tolva> <tolva_hello_window> <tolva_window_map_time> [rounds]
set -euo pipefail
tolva=$1 hello=$2 maptime=$3 rounds=${4:-9}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/generate_conversations_store.py" "$work/history.json" 1000 50 --marker zephyrquartz
python3 "$here/generate_conversations_store.py" "$work/long.json" 1 10000
echo "stores: $(du -h "$work/history.json" | cut -f1) (1,000 x 50), $(du -h "$work/long.json" | cut -f1) (1 x 10,000)"

"$here/../support/with-xvfb" bash -s "$tolva" "$hello" "$maptime" "$rounds" "$work" <<'SESSION'
set -euo pipefail
tolva=$1 hello=$2 maptime=$3 rounds=$4 work=$5
unset QT_QPA_PLATFORM

# A home of its own for each store, made once; every launch starts from a copy
# of the store, so no launch reads a file an earlier one wrote.
prepare() {
  local name=$1 store=$2
  local home=$work/home-$name
  mkdir -p "$home/.config/Tolva" "$home/.local/share/Tolva" "$home/.runtime"
  chmod 0700 "$home/.runtime"
  echo '{"HasCompletedOnboarding": true, "ShowWelcomeWindowOnLaunch": false}' > "$home/.config/Tolva/defaults.json"
  [ -n "$store" ] && cp "$store" "$home/store.json"
  echo "$home"
}
launch_env() {
  local home=$1
  rm -f "$home/.local/share/Tolva/conversations.json"
  [ -f "$home/store.json" ] && cp "$home/store.json" "$home/.local/share/Tolva/conversations.json"
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/.runtime
}
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A homes=([empty]=$(prepare empty "") [history]=$(prepare history "$work/history.json") [long]=$(prepare long "$work/long.json"))
# Each line: who, window mapped, first frame drawn, first conversation row drawn
# (ms from the start; -1 for a row never drawn, as with no conversation stored).
# The hello-world's one frame is its list's.
row="First conversation row drawn"
: > "$work/times"
for round in $(seq 1 "$rounds"); do
  for name in empty history long; do
    read -r map list < <("$maptime" --line "$row" Hello "$hello" Hello --announce)
    echo "hello $map $list $list" >> "$work/times"
    ( launch_env "${homes[$name]}"
      echo "$name $("$maptime" --line "First window frame drawn" --line "$row" Tolva "$tolva")" >> "$work/times" )
  done
done
column_median() { awk -v n="$1" -v c="$2" '$1 == n && $c >= 0 {print $c}' "$work/times" | median; }
hello_median=$(column_median hello 2)
hello_row=$(column_median hello 4)
printf "median of %s (ms): hello-world window mapped %.1f, its list drawn %.1f\n" "$rounds" "$hello_median" "$hello_row"
for name in empty history long; do
  ms=$(column_median "$name" 2)
  frame=$(column_median "$name" 3)
  first_row=$(column_median "$name" 4)
  printf "  tolva, %-8s store: mapped %7.1f ms (%.2fx the hello-world), first frame %7.1f ms, first conversation row %s\n" \
    "$name" "$ms" "$(echo "$ms / $hello_median" | bc -l)" "$frame" \
    "$([ -n "$first_row" ] && printf "%.1f ms (%.2fx the hello-world's list)" "$first_row" "$(echo "$first_row / $hello_row" | bc -l)" || echo "never drawn")"
done

# Idle: the window up, the splash gone and the sidebar drawn, then quiet.
for name in empty history; do
  ( launch_env "${homes[$name]}"
    "$tolva" 2>/dev/null & pid=$!
    sleep 15
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    printf "idle resident memory, %-8s store: %.1f MB\n" "$name" "$(echo "$rss / 1024" | bc -l)" )
done
SESSION
