#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, JOBS at a time, and prints one line per target
# with its executions. Usage: fuzz/run.sh BUILD_DIR SECONDS JOBS [--fresh]
#   --fresh  start from the committed seeds only (the test run); without it the corpus that
#            earlier runs grew in BUILD_DIR/fuzz-corpus is kept and extended.
# Exits 1 when any target found a crash, a leak, a timeout or a broken property; the input
# that did it is in BUILD_DIR/fuzz-artifacts, the target's output in BUILD_DIR/fuzz-logs.
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?build directory}
seconds=${2:-60}
jobs=${3:-2}
fresh=${4:-}
data=engine/tests/data

# target | seed directories (committed) | dictionary
targets=(
  "fuzz_vcf|fuzz/corpus/vcf $data/vcf|vcf"
  "fuzz_vcf_value|fuzz/corpus/vcf_value|vcf"
  "fuzz_roundtrip|fuzz/corpus/roundtrip|"
  "fuzz_decode_text|fuzz/corpus/decode_text $data/csv|csv"
  "fuzz_csv|fuzz/corpus/csv $data/csv|csv"
  "fuzz_xlsx|fuzz/corpus/xlsx workbooks:xlsx|xml"
  "fuzz_xls|fuzz/corpus/xls workbooks:xls|"
  "fuzz_xlsb|fuzz/corpus/xlsb workbooks:xlsb|"
  "fuzz_ods|fuzz/corpus/ods workbooks:ods|xml"
  "fuzz_xml|fuzz/corpus/xml|xml"
  "fuzz_zip|fuzz/corpus/zip fuzz/corpus/xlsx workbooks:xlsx workbooks:xlsb workbooks:ods|zip"
  "fuzz_args|fuzz/corpus/args|json"
)

mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs" "$build/fuzz-seeds"

run_one() {
  local spec=$1 name seeds dict
  IFS='|' read -r name seeds dict <<<"$spec"
  local exe=$build/fuzz/$name corpus=$build/fuzz-corpus/$name seed_dir=$build/fuzz-seeds/$name
  if [[ ! -x $exe ]]; then
    echo "$name: not built ($exe)"
    return 1
  fi
  [[ $fresh == --fresh ]] && rm -rf "$corpus"
  mkdir -p "$corpus"
  # The small committed fixtures of the format are seeds; the large ones (limits-*, bench-*)
  # would only slow every execution down.
  rm -rf "$seed_dir" && mkdir -p "$seed_dir"
  local dirs=()
  for s in $seeds; do
    if [[ $s == workbooks:* ]]; then
      cp $data/workbooks/features-*."${s#workbooks:}" "$seed_dir"/ 2>/dev/null
    elif [[ -d $s ]]; then
      dirs+=("$s")  # a seed folder git could not keep because it is empty is skipped
    fi
  done
  local dict_arg=()
  [[ -n $dict ]] && dict_arg=(-dict=fuzz/dict/$dict.dict)
  local log=$build/fuzz-logs/$name.log
  # -timeout: one input taking longer is a hang; -rss_limit_mb: the sanitizers' overhead
  # included, far above what any limit of the engine lets a file use.
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "${dict_arg[@]}" \
    "$corpus" "$seed_dir" "${dirs[@]}" >"$log" 2>&1
  local status=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if ((status != 0)); then
    echo "$name: FAILED after ${execs:-?} executions (exit $status); see $log"
    grep -m3 -E 'ERROR|property violated|SUMMARY' "$log"
    return 1
  fi
  echo "$name: ${execs:-?} executions in ${seconds}s, clean; corpus $(ls "$corpus" | wc -l) inputs"
}
export -f run_one
export build seconds fresh data

results=$(printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {})
status=$?
printf '%s\n' "$results"
failed=$(grep -c ': FAILED\|: not built' <<<"$results")
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
exit $status
