# Sourced by the bench scripts. sort_median: the median of the numbers on standard input, one a line.
sort_median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# print_medians FILE WIDTH: for each name of FILE's "NAME VALUE" lines, in the order they first
# come, the name in WIDTH columns and the median of its values.
print_medians() {
  local name
  for name in $(awk '{ print $1 }' "$1" | awk '!seen[$0]++'); do
    printf "%-${2}s %s\n" "$name" "$(awk -v n="$name" '$1 == n { print $2 }' "$1" | sort_median)"
  done
}
