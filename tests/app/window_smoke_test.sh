#!/usr/bin/env bash
# Starts the real tolva binary on a private virtual X server and waits for its main
# window, which its start shows without the libraries of rarely used features,
# then ends it as a session does (SIGTERM): it must quit in order.
# Usage: window_smoke_test.sh <path to tolva> (inside tests/support/with-gnome-keyring)
set -euo pipefail
tolva=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/wait-bound.sh
. "$here/../support/wait-bound.sh"
export TOLVA_TEST_SUPPORT=$here/../support
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# shellcheck source=../support/private-home.sh
. "$here/../support/private-home.sh"
use_private_home "$home"

# The program itself links none of the GLib object and I/O stack, nor the
# keyring's library: mapping and binding them before main() would delay every
# start. Only the desktop module brings them.
linked=$(ldd "$tolva" | awk '$1 ~ /^lib(secret-1|gio-2\.0|gobject-2\.0)\.so/ {printf "%s ", $1}')
[ -z "$linked" ] || { echo "the start maps $linked before main()"; exit 1; }

"$here/../support/with-xvfb" bash -c '
  . "$TOLVA_TEST_SUPPORT/wait-bound.sh"
  "$1" & pid=$!
  for _ in $(seq 1 "$(checks 60 10)"); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Tolva\""; then
      # What few sessions use is loaded at its first use, never by the start: no
      # module of the program, nor the multimedia library only one of them links.
      # The desktop module comes early, on a thread of its own, for the motion
      # preference the first frame needs; the application module once that
      # frame is drawn.
      loaded=$(grep -oE "[^/ ]*(libtolva_[a-z_]+|libQt6Multimedia)\.so[.0-9]*" "/proc/$pid/maps" |
        grep -vxE "libtolva_(gnome_desktop|application)\.so" | sort -u | tr "\n" " ")
      [ -z "$loaded" ] || { kill "$pid"; echo "the start loaded $loaded"; exit 1; }
      # As a session ends it: the program quits in order and says nothing failed.
      kill "$pid"; status=0; wait "$pid" 2>/dev/null || status=$?
      [ "$status" -eq 0 ] || { echo "main window shown, but SIGTERM ended tolva with status $status"; exit 1; }
      echo "main window shown; SIGTERM quit it in order"; exit 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "tolva exited early"; exit 1; }
    sleep 0.1
  done
  kill "$pid"; echo "no window titled Tolva appeared"; exit 1
' _ "$tolva"
