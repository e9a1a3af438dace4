#!/usr/bin/env bash
# Installs the build into a temporary prefix and asks the desktop's search as
# GNOME Shell does, on a session bus that starts services from that prefix, with
# no copy of Tolva running: the bus starts the program's window-less search,
# which answers from the stored conversations; picking a hit starts Tolva, which
# shows that conversation and takes the search over, and the window-less one ends.
# Usage: desktop_search_activation_test.sh <build folder>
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
service=$prefix/share/dbus-1/services/com.tolva.Tolva.SearchProvider.service
grep -qx "Exec=$prefix/bin/tolva --search-provider" "$service" || { echo "no activation file for the search"; exit 1; }
grep -q "^BusName=com.tolva.Tolva.SearchProvider$" "$prefix/share/gnome-shell/search-providers/tolva-search-provider.ini" ||
    { echo "no search-provider file for GNOME Shell"; exit 1; }
grep -q "^X-Plasma-DBusRunner-Service=com.tolva.Tolva.SearchProvider$" "$prefix/share/krunner/dbusplugins/tolva.desktop" ||
    { echo "no D-Bus runner file for KRunner"; exit 1; }

id=$(python3 - "$here/../fixtures/export/conversation.json" "$XDG_DATA_HOME/Tolva/conversations.json" <<'PY'
import json, sys
conversation = json.load(open(sys.argv[1]))
conversation["title"] = "Deploy notes"
json.dump([conversation], open(sys.argv[2], "w"))
print(conversation["id"])
PY
)

# A bus of the test's own that starts what the prefix offers, and nothing else.
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

"$here/../support/with-xvfb" env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session --config-file="$scratch/bus.conf" -- bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  id=$1 log=$2
  name=com.tolva.Tolva.SearchProvider
  search() {
    timeout "$(checks 60 1)" gdbus call --session --dest $name --object-path /com/tolva/Tolva/SearchProvider \
      --method "org.gnome.Shell.SearchProvider2.$1" "${@:2}"
  }
  owner() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID $name 2>/dev/null | sed -n "s/^(uint32 \([0-9]*\),)$/\1/p" || true
  }
  standIn() { tr "\0" " " <"/proc/$1/cmdline" 2>/dev/null | grep -q -- "--search-provider"; }
  pids=()
  trap "for p in \${pids[@]}; do kill \$p 2>/dev/null || true; done" EXIT
  until_true() {
    for _ in $(seq 1 "$(checks 90 10)"); do
      eval "$1" && return 0
      sleep 0.1
    done
    echo "never: $2"; cat "$log"; exit 1
  }

  found=$(search GetInitialResultSet "[\"deploy\"]") || { echo "the bus started no search"; cat "$log"; exit 1; }
  case $found in *"$id"*) ;; *) echo "the search found $found"; cat "$log"; exit 1 ;; esac
  first=$(owner)
  standIn "$first" || { echo "what answered is not the window-less search"; exit 1; }
  pids+=("$first")
  search GetResultMetas "[\"$id\"]" | grep -q "Deploy notes" || { echo "no title for the hit"; exit 1; }

  search ActivateResult "$id" "[\"deploy\"]" 0 >/dev/null
  until_true "[ -n \"\$(owner)\" ] && [ \"\$(owner)\" != $first ]" "Tolva took the search over"
  app=$(owner)
  pids+=("$app")
  standIn "$app" && { echo "another window-less search took the name"; exit 1; }
  until_true "grep -q \"Showing conversation $id asked for from outside\" \"$log\"" "Tolva showed the picked conversation"
  until_true "! kill -0 $first 2>/dev/null" "the window-less search ended"
  # The application answers from then on, from its own index.
  until_true "search GetInitialResultSet \"[\\\"deploy\\\"]\" | grep -q $id" "Tolva answered the search"
  echo "started by the bus, answered, opened Tolva on the hit and gave way to it"
' _ "$id" "$scratch/bus.log" 2>"$scratch/bus.log"
