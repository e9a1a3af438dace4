#!/bin/sh
# Installs the build into a temporary prefix and asks the desktop's own tools what
# they make of it: the launcher file validates, a .tolva file is a Tolva
# conversation, Tolva is its default application, and the launcher's icon is in
# the hicolor theme at every size it names. The program's modules are where its
# run path leads.
# Usage: desktop_install_test.sh <build folder> <the build's module folder>
set -eu
build=$1 modules=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

entry=$prefix/share/applications/tolva.desktop
[ -f "$entry" ] || fail "no launcher file in $prefix/share/applications"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the launcher file"
[ -x "$prefix/bin/tolva" ] || fail "no binary in $prefix/bin"

# The modules loaded at their first use are where the installed program's run
# path leads, not in the build folder the program was linked in.
runpath=$(readelf -d "$prefix/bin/tolva" | sed -n 's/.*R[UN]*PATH).*\[\(.*\)\]/\1/p')
case "$runpath" in
*"$build"*) fail "the installed program's run path ($runpath) points into the build" ;;
esac
for module in "$modules"/*.so; do
    name=$(basename "$module")
    found=
    for folder in $(echo "$runpath" | tr ':' ' '); do
        folder=$(echo "$folder" | sed "s|\$ORIGIN|$prefix/bin|")
        [ -f "$folder/$name" ] && found=1
    done
    [ -n "$found" ] || fail "no $name where the installed program's run path ($runpath) leads"
done

# The user's own folders are the test's, and the desktop is one that asks GLib
# (which reads the prefix's MIME database), as GNOME does.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_CONFIG_HOME=$scratch/home/.config
export XDG_DATA_DIRS=$prefix/share:/usr/share XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
printf '{"id":"A","title":"x","messages":[]}' >"$scratch/x.tolva"
type=$(cd "$scratch" && xdg-mime query filetype x.tolva)
[ "$type" = application/x-tolva-conversation ] || fail "xdg-mime says a .tolva file is '$type'"
listed=$(sed -n 's/^MimeType=//p' "$entry")
case ";$listed" in
*";$type;"*) ;;
*) fail "the launcher file does not list $type (it lists '$listed')" ;;
esac
default=$(xdg-mime query default "$type")
[ "$default" = tolva.desktop ] || fail "the default application for $type is '$default'"
# GLib reads the launchers' MIME cache, not the launcher files, and offers only a
# launcher whose program is on the PATH (as the prefix's bin folder is on a desktop's).
PATH=$prefix/bin:$PATH gio mime "$type" | head -1 | grep -q "tolva.desktop" || fail "GLib does not make tolva.desktop the default for $type"

icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
    png=$prefix/share/icons/hicolor/$size/apps/$icon.png
    [ -f "$png" ] || fail "no $size icon named $icon"
    file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}" || fail "$png is not a $size PNG"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
echo "desktop integration ok"
