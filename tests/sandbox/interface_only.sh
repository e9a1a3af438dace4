#!/bin/sh
# interface_only.sh SRC: fails, naming each line, where a file outside
# SRC/sandbox includes a header of the sandbox other than sandbox/sandbox.h.
set -eu
src=$1
found=$(grep -rn --include='*.h' --include='*.cpp' -E '#include[[:space:]]+"sandbox/' "$src" |
  grep -v "^$src/sandbox/" | grep -v -E '#include[[:space:]]+"sandbox/sandbox\.h"' || true)
if [ -n "$found" ]; then
  echo "Only sandbox/sandbox.h may be included outside src/sandbox:" >&2
  echo "$found" >&2
  exit 1
fi
