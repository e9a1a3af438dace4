#!/usr/bin/env bash
# The program holds what its first frame needs and the application module the
# rest, which it takes from the program: no object may be in both, or its
# statics, its shared() instance and its static initialisers would exist twice.
# With --first-frame, the program's DT_NEEDED list is also held to that of a
# first frame: in a build that compiles sources one by one (a unity build's
# batches take other files' needs along with the first frame's).
# Usage: module_partition_test.sh <path to tolva> <path to libtolva_application.so> [--first-frame]
set -euo pipefail
tolva=$1 module=$2 first_frame=${3:-}

# Strong definitions only: inline functions and templates are weak in both and
# bound to the program's copy when the module is loaded.
strong() { nm "$@" --defined-only | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u; }
twice=$(comm -12 <(strong -D "$tolva") <(strong "$module") |
  grep -vE '^(_edata|_end|__bss_start|_init|_fini)$' || true)
if [ -n "$twice" ]; then
  echo "defined in the program and again in the module:"
  echo "$twice" | head -20 | c++filt
  exit 1
fi

# The module needs the program by the name the program gives itself, which the
# loader finds already loaded.
soname=$(readelf -d "$tolva" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
readelf -d "$module" | grep -q "(NEEDED).*\[$soname\]" ||
  { echo "the module does not need the program by its name '$soname'"; exit 1; }

# What the first frame does not use is not linked into the program: no network,
# no database, no coroutine library beyond the core one, no system library of a
# feature (the keyring, GLib's objects, sound).
needed=$(readelf -d "$tolva" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
unexpected=$(echo "$needed" |
  grep -vE '^lib(Qt6(Core|Gui|Widgets|DBus)|stdc\+\+|m|c|gcc_s|fontconfig|dl|pthread|rt|resolv)\.so' || true)
if [ "$first_frame" = --first-frame ] && [ -n "$unexpected" ]; then
  echo "the program links more than its first frame needs:" $unexpected
  exit 1
fi
# No run path has an empty entry: the loader would search the current folder,
# where a cloned project could have put a library of the same name.
for binary in "$tolva" "$(dirname "$module")"/*.so; do
  runpath=$(readelf -d "$binary" | sed -n 's/.*R[UN]*PATH).*\[\(.*\)\]/\1/p')
  [ -n "$runpath" ] || continue
  case ":$runpath:" in
  *::*) echo "the run path of $(basename "$binary") ('$runpath') searches the current folder"; exit 1 ;;
  esac
done
echo "the module holds none of the program's objects; the program links" $needed
