#!/usr/bin/env bash
# Peak memory and time of torvex-pca on a large table, beside one plain pass over the same file.
#   bench/read_bench.sh TOOL [DIR]
# Writes DIR/table.csv (default DIR: a scratch directory, removed afterwards): 10^6 rows of 20
# numeric columns with row labels, about 150 MB, made with awk from a fixed seed. Then, three times
# each, reports the wall time and peak resident memory (/usr/bin/time -v) of
#   wc -l, cat       reading the file once
#   torvex-pca       10 variables of its first 100 rows, and 10 variables of 100 rows spread over
#                    the whole file
# The table is not committed; nothing here is a test.
set -euo pipefail
tool=${1:?usage: bench/read_bench.sh TOOL [DIR]}
dir=${2:-}
if [[ -z "$dir" ]]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
table=$dir/table.csv
rows=${ROWS:-1000000}
cols=20

if [[ ! -s "$table" ]]; then
  awk -v rows="$rows" -v cols="$cols" 'BEGIN {
    srand(20240615)
    printf "\"\""; for (c = 1; c <= cols; ++c) printf ",x%d", c; printf "\n"
    for (r = 1; r <= rows; ++r) {
      printf "r%d", r
      for (c = 1; c <= cols; ++c) printf ",%.6f", 1000 * rand() + c
      printf "\n"
    }
  }' >"$table"
fi
echo "table: $table, $(wc -c <"$table") bytes, $rows rows x $cols columns"

measure() {  # label, command...
  local label=$1; shift
  local best_t="" best_m=""
  for i in 1 2 3; do
    /usr/bin/time -v "$@" >/dev/null 2>"$dir/time.txt" || { cat "$dir/time.txt"; exit 1; }
    local t m
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$dir/time.txt")
    m=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
    if [[ -z "$best_t" ]] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
    if [[ -z "$best_m" ]] || (( m < best_m )); then best_m=$m; fi
  done
  printf '%-44s %8.2f s %10.1f MB\n' "$label" "$best_t" "$(awk -v k="$best_m" 'BEGIN { print k / 1024 }')"
}

echo "best of 3: wall time, peak resident memory"
measure "wc -l (one pass over the file)" wc -l "$table"
measure "cat (one pass over the file)" cat "$table"
measure "torvex-pca --vars 1-10 --obs 1-100" "$tool" --vars 1-10 --obs 1-100 "$table"
spread=$(awk -v rows="$rows" 'BEGIN { s = ""; for (i = 0; i < 100; ++i) s = s (i ? "," : "") (1 + int(i * rows / 100)); print s }')
measure "torvex-pca --vars 11-20 --obs (100 spread)" "$tool" --vars 11-20 --obs "$spread" "$table"
