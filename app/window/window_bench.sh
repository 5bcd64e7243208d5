#!/usr/bin/env bash
# Times whole runs of the window beside the same runs of glossmill-cli, on
# generated glossaries of 1,000,000 entries (ENTRIES overrides): one with
# definitions of 60 to 600 bytes mostly, one "realistic" with about 50 bytes
# per block, where the per-block event pump weighs most.
# Builds a Release tree of its own under build/window-bench.
#
#   app/window/window_bench.sh [RUNS]
#
# The window runs offscreen and, when xvfb-run is there, under a real X
# server as well. Prints the seconds of each run and the window's time as a
# multiple of the CLI's.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
entries="${ENTRIES:-1000000}"
build="$root/build/window-bench"
data="$build/data"
bench="$build/app/window/glossmill-window-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DGLOSSMILL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target glossmill-cli glossmill-window-bench >&2
mkdir -p "$data"

seconds() {  # prints the elapsed seconds of the command given
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

for shape in large realistic; do
  glossary="$data/generated-$shape-$entries.bgl"
  if [[ ! -f "$glossary" ]]; then
    if [[ "$shape" == realistic ]]; then
      "$bench" make-glossary "$entries" "$glossary" realistic
    else
      "$bench" make-glossary "$entries" "$glossary"
    fi
  fi
  echo "== $glossary"
  cli_total=0
  window_total=0
  for ((i = 1; i <= runs; i++)); do
    cli=$(seconds "$build/cli/glossmill-cli" -q "$glossary")
    echo "cli run $i: $cli s"
    window_line=$(QT_QPA_PLATFORM=offscreen "$bench" run "$glossary" \
      2>/dev/null)
    echo "offscreen $window_line"
    window=$(sed -E 's/^window run 1: ([0-9.]+) s.*/\1/' <<<"$window_line")
    cli_total=$(awk -v a="$cli_total" -v b="$cli" 'BEGIN { print a + b }')
    window_total=$(awk -v a="$window_total" -v b="$window" \
      'BEGIN { print a + b }')
  done
  awk -v w="$window_total" -v c="$cli_total" \
    'BEGIN { printf "window offscreen / cli: %.2f\n", w / c }'
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1024x768x24" "$bench" run "$glossary" "$runs" \
      2>/dev/null | sed 's/^/xcb /'
  fi
done
