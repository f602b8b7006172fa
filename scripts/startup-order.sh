#!/usr/bin/env bash
# Writes assets/startup-order.txt, the functions the program runs from start until its first page
# has loaded and settled, which the link puts at the front of the program's code. Run it by hand
# after start-up changes much (a stale list only costs memory): it builds an instrumented copy in
# build-order/, starts it a few times through the start-up benchmark with a recorder loaded, and
# names what ran with the symbols of the default build in build/, which it builds too.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target cadenzo cadenzo_gtk_test_app

# Every function of the instrumented copy reports itself; size optimisation as in the program, so
# that it inlines much as the program does.
cmake -S . -B build-order -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-finstrument-functions -DCADENZO_ORDER_STARTUP=OFF >/dev/null
cmake --build build-order --target cadenzo_gtk_test_app startup_benchmark startup_order_recorder

records=$(mktemp -d)
trap 'rm -rf "$records"' EXIT
# A warm-up and three counted runs; the recorder writes 3 s after each start, before the benchmark
# reads memory 4 s after the load and ends the run.
build-order/bin/startup_benchmark 3 4000 cadenzo \
  "LD_PRELOAD=$PWD/build-order/bin/libstartup_order_recorder.so" \
  "CADENZO_ORDER_OUT=$records/entered" CADENZO_ORDER_AFTER_MS=3000 >/dev/null

# Offsets to names in the instrumented copy, then to every symbol of the default build with such
# a name or a copy GCC derived from it (name.constprop.0, name.isra.0, name.part.0), leaving out
# the cold parts GCC split off (name.cold), which belong at the back.
sort -u "$records"/entered.* >"$records/offsets"
[ -s "$records/offsets" ] || { echo "the recorder wrote nothing" >&2; exit 1; }
nm --defined-only build-order/bin/cadenzo_gtk_test_app |
  awk 'NR == FNR { ran[$1] = 1; next } ($1 in ran) { print $3 }' "$records/offsets" - |
  sort -u >"$records/names"
for program in build/bin/cadenzo build/bin/cadenzo_gtk_test_app; do
  nm --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $3 }'
done | sort -u |
  awk 'NR == FNR { ran[$1] = 1; next }
       { base = $1; sub(/\..*/, "", base) }
       (base in ran) && $1 !~ /\.cold(\.[0-9]+)?$/ { print $1 }' "$records/names" - \
  >assets/startup-order.txt
echo "assets/startup-order.txt: $(wc -l <assets/startup-order.txt) functions," \
  "from $(wc -l <"$records/offsets") that ran"
