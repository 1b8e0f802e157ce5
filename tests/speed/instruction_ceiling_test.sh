#!/usr/bin/env bash
# The pass's instructions per input byte under one rule set, counted by bench/callgrind.sh on
# 2 MB of generated claims in each of its layouts, against that rule set's ceiling for the
# build type: instruction_ceiling_test.sh BUILD_DIR BUILD_TYPE RULES
# A count does not depend on the machine's load, so a new compiler, a flag or a member that
# moves and makes the pass slower shows here at once, where a timed test would only be noisy.
# A change that makes it faster lowers the figure; its ceiling then goes down with it.
set -euo pipefail
build=$1
type=$2
rules=$3
fail() { echo "instruction ceiling: FAIL: $*" >&2; exit 1; }
command -v valgrind >/dev/null || {
  echo "instruction ceiling: valgrind is not installed (scripts/install-deps.sh installs it); not measured"
  exit 77
}

# Each ceiling is the figure measured on the date beside it, the highest of the layouts, plus
# about 10 %: GCC 12 of Debian 12 with Debian's hardening flags, as the dev and release presets
# build. Release is -O3, RelWithDebInfo -O2.
#  rules          build type      ceiling  measured  on
ceilings="
  as-specified    Release           14.1    12.81    2027-01-03
  as-specified    RelWithDebInfo    15.8    14.32    2027-01-03
  keyed           Release           32.1    29.16    2027-01-04
  keyed           RelWithDebInfo    33.9    30.79    2027-01-04
  counted         Release           55.6    50.56    2027-01-04
  counted         RelWithDebInfo    60.2    54.76    2027-01-04
  safe-harbor     Release           65.2    59.29    2027-01-04
  safe-harbor     RelWithDebInfo    69.8    63.48    2027-01-04
  keyed-dates     Release           77.6    70.58    2027-01-04
  keyed-dates     RelWithDebInfo    83.1    75.55    2027-01-04
"
ceiling=$(awk -v r="$rules" -v t="$type" '$1 == r && $2 == t { print $3 }' <<<"$ceilings")
[ -n "$ceiling" ] || fail "no ceiling for $rules in a $type build"

here=$(cd "$(dirname "$0")" && pwd)
report=$(bash "$here/../../bench/callgrind.sh" "$build" 2000000 "$rules")
echo "$report"
# The table's rows, from its heading to the first empty line: layout, input bytes,
# instructions, per byte.
rows=$(awk 'NF == 0 { exit } NR > 1' <<<"$report")
[ "$(wc -l <<<"$rows")" -eq 4 ] || fail "callgrind.sh gave no table of the 4 layouts"
over=$(awk -v c="$ceiling" '$3 / $2 > c { printf "%s %.2f\n", $1, $3 / $2 }' <<<"$rows")
[ -z "$over" ] || fail "$rules in a $type build is above its ceiling of $ceiling instructions per byte:" $over
echo "instruction ceiling: $rules in a $type build is within its ceiling of $ceiling instructions per byte"
