#!/usr/bin/env bash
# The fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
#   fuzz/run.sh build               configure and build them in $FUZZ_BUILD (default build-fuzz)
#   fuzz/run.sh replay              run every committed corpus input through its target once
#   fuzz/run.sh ci [SECONDS]        fuzz each target for SECONDS (default 60) from the corpus;
#                                   a finding fails with the input under $FUZZ_BUILD/ci/<target>/
#   fuzz/run.sh seeds               rewrite the seeding inputs fuzz/corpus/<target>/seed-*
#   fuzz/run.sh merge TARGET DIR... add to fuzz/corpus/TARGET the inputs of DIR... that bring new
#                                   edges (seed-* and regress-* files are always kept)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${FUZZ_BUILD:-build-fuzz}

# libFuzzer options of each target
opts() {
  case "$1" in
    torvex) echo "-max_len=12000" ;;
    eigrs) echo "-max_len=8192" ;;
    *) echo "-max_len=4096" ;;
  esac
}
targets() { cat "$BUILD/fuzz-targets.txt"; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

case "${1:-}" in
build)
  cmake -S fuzz -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
  ;;
replay)
  for t in $(targets); do
    echo "fuzz replay: $t, $(ls fuzz/corpus/$t | wc -l) inputs"
    # the self-check also proves the harness poisons every position the call must not touch
    TORVEX_FUZZ_SELF_CHECK=1 "$BUILD/fuzz_$t" $(opts "$t") -runs=0 "fuzz/corpus/$t" \
      >"$BUILD/replay-$t.log" 2>&1 || { tail -n 40 "$BUILD/replay-$t.log"; exit 1; }
    grep -E 'DONE' "$BUILD/replay-$t.log" || true
  done
  ;;
ci)
  seconds=${2:-60}
  for t in $(targets); do
    dir="$BUILD/ci/$t"
    rm -rf "$dir" && mkdir -p "$dir/corpus"
    echo "fuzz: $t for ${seconds}s"
    if ! "$BUILD/fuzz_$t" $(opts "$t") -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "fuzz/corpus/$t" >"$dir/log" 2>&1; then
      tail -n 60 "$dir/log"
      echo "fuzz: $t found a fault; the input is in $dir/ (keep it as fuzz/corpus/$t/regress-*)" >&2
      exit 1
    fi
    grep -E 'DONE|stat::number_of_executed_units|stat::peak_rss' "$dir/log" || true
  done
  ;;
seeds)
  cases=tests/tool/malformed_inputs.txt
  "$BUILD/seed_writer" fuzz/corpus $([[ -f $cases ]] && echo "$cases")
  ;;
merge)
  t=${2:?target}
  shift 2
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "$BUILD/fuzz_$t" $(opts "$t") -merge=1 -use_counters=0 "$tmp" "fuzz/corpus/$t" "$@" >"$BUILD/merge-$t.log" 2>&1 ||
    { tail -n 20 "$BUILD/merge-$t.log"; exit 1; }
  find "fuzz/corpus/$t" -type f ! -name 'seed-*' ! -name 'regress-*' -delete
  kept=$(cd "fuzz/corpus/$t" && sha1sum -- * | cut -d' ' -f1)
  for f in "$tmp"/*; do
    grep -q "$(basename "$f")" <<<"$kept" || cp "$f" "fuzz/corpus/$t/"
  done
  echo "fuzz merge: fuzz/corpus/$t now holds $(ls "fuzz/corpus/$t" | wc -l) inputs"
  ;;
*)
  sed -n '2,10p' "$0" >&2
  exit 2
  ;;
esac
