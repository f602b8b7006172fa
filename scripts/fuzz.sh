#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`: Clang, libFuzzer, ASan + UBSan) and runs each for a
# while, FUZZ_JOBS (default 2) at a time.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS defaults to 60 (what CI runs); every target by default. Each target starts from its
# seeds in tests/fuzz/corpus/<target>/ and keeps what it finds in build-fuzz/corpus/<target>/, so
# a later run goes on from there. A crash leaves its input in build-fuzz/artifacts/ and fails the
# script; reproduce it with `build-fuzz/bin/<target> <input>`. Logs: build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(scheme_request_fuzzer message_fuzzer url_fuzzer percent_decode_fuzzer
           accelerator_fuzzer path_args_fuzzer image_args_fuzzer resources_args_fuzzer
           event_args_fuzzer menu_description_fuzzer)
fi
jobs=${FUZZ_JOBS:-2}

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

out=build-fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs" "$out/dicts"
fuzz_dir=tests/fuzz

# The dictionaries of each target: libFuzzer takes one file, so they are joined.
dicts_of() {
  case "$1" in
    scheme_request_fuzzer) echo "headers json" ;;
    message_fuzzer) echo "json args" ;;
    accelerator_fuzzer) echo "accelerator" ;;
    menu_description_fuzzer) echo "json menu accelerator" ;;
    *_args_fuzzer) echo "json args" ;;
    *) echo "" ;;
  esac
}

run_one() {
  local target=$1 seconds=$2
  local dict_args=() extra_seeds=()
  local names
  names=$(dicts_of "$target")
  if [ -n "$names" ]; then
    : >"$out/dicts/$target.dict"
    for name in $names; do cat "$fuzz_dir/dict/$name.dict" >>"$out/dicts/$target.dict"; done
    dict_args=(-dict="$out/dicts/$target.dict")
  fi
  # JSON texts of every kind also seed the message decoder. Some are 100 KB and more; mutating
  # those would cut its speed to a few dozen inputs a second, so inputs stop at 16 KB (still
  # thousands of nesting levels deep).
  local length_args=()
  if [ "$target" = message_fuzzer ]; then
    extra_seeds=(tests/data/JSONTestSuite/test_parsing)
    length_args=(-max_len=16384)
  fi
  mkdir -p "$out/corpus/$target"
  local status=0
  "$out/bin/$target" "$out/corpus/$target" "$fuzz_dir/corpus/$target" "${extra_seeds[@]}" \
    "${dict_args[@]}" "${length_args[@]}" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" >"$out/logs/$target.log" 2>&1 || status=$?
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$target.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$out/logs/$target.log" | tail -n 1 | cut -d' ' -f2)
  if [ "$status" -eq 0 ]; then
    echo "$target: ok, ${execs:-?} executions, coverage ${cov:-?} edges, ${seconds} s"
  else
    echo "$target: FAILED (status $status), see $out/logs/$target.log"
    grep -A 30 -m 1 'ERROR\|==ERROR\|runtime error\|deadly signal\|timeout' \
      "$out/logs/$target.log" || tail -n 30 "$out/logs/$target.log"
    return 1
  fi
}
export -f run_one dicts_of
export out fuzz_dir

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c "run_one {} $seconds"
