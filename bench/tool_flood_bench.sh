#!/usr/bin/env bash
# What one model message of hundreds of read_file calls costs the real binary,
# beside a baseline binary in the same run: for 200 and 1,000 calls, ROUNDS
# rounds of tests/app/tool_flood_check.sh for each binary, in turns. Prints for each round how soon after the calls were streamed all
# their results reached the model, the longest time the event loop took to
# answer a ping meanwhile (the stall), the peak resident memory and how long
# SIGTERM took to end the program during a second such turn; then the median of
# each figure, the binary's beside the baseline's, with the load before and
# after. Run by hand on two Release builds (the baseline built from the commit
# to compare with, its module beside it as a build leaves it); nothing is
# asserted.
#
# Usage: tests/support/with-private-loopback tests/support/with-gnome-keyring \
#          bench/tool_flood_bench.sh <tolva> <baseline tolva> <window ping probe> [rounds]
set -euo pipefail
tolva=$1 baseline=$2 probe=$3 rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../tests/app/tool_flood_check.sh
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# run NAME BINARY CALLS: one round; appends "NAME CALLS results stall peak quit"
# to the figures, or says why there is none.
run() {
  local name=$1 binary=$2 calls=$3 out line quit
  # The check prints its figures before it judges them: a baseline over a
  # bound still has them.
  out=$(timeout 300 "$check" "$binary" "$probe" "$calls" 2>&1) || true
  line=$(grep -m1 "^$calls calls:" <<<"$out") || true
  quit=$(grep -m1 "^SIGTERM" <<<"$out" | sed -E 's/.* after ([0-9]+) ms.*/\1/') || true
  if [ -z "$line" ] || [ -z "$quit" ]; then
    echo "  $name, $calls calls: no figures: $(tail -n 1 <<<"$out")"
    return 0
  fi
  awk -v name="$name" -v calls="$calls" -v quit="$quit" '{
    for (i = 1; i <= NF; i++) {
      if ($i == "reached") results = $(i + 3)
      if ($i == "away") stall = $(i + 1)
      if ($i == "memory") peak = $(i + 1)
    }
    print name, calls, results, stall, peak, quit
  }' <<<"$line" | tee -a "$figures" | awk '{printf "  %s, %d calls: results %d ms, stall %d ms, peak %d MB, quit %d ms\n", $1, $2, $3, $4, $5, $6}'
}

for calls in 200 1000; do
  for round in $(seq 1 "$rounds"); do
    echo "$calls calls, round $round:"
    run tolva "$tolva" "$calls"
    run baseline "$baseline" "$calls"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The median of each figure, the binary's beside the baseline's.
echo "medians (tolva / baseline):"
for calls in 200 1000; do
  line="  $calls calls:"
  for column in 3:results:ms 4:stall:ms 5:peak:MB 6:quit:ms; do
    IFS=: read -r field label unit <<<"$column"
    median() {
      awk -v name="$1" -v calls="$calls" -v field="$field" '$1 == name && $2 == calls {print $field}' "$figures" |
        sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'
    }
    line="$line $label $(median tolva) / $(median baseline) $unit,"
  done
  echo "${line%,}"
done
