#!/usr/bin/env bash
# Whole-process start-up: `installer --version` against a hello-world built the same way.
# Usage: scripts/bench-startup.sh [build-dir] [runs]   (default build/native, 200 runs)
set -euo pipefail
build=${1:-build/native}
runs=${2:-200}
time_runs() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}
installer_us=$(time_runs "$build/src/installer/installer" --version)
hello_us=$(time_runs "$build/bench/hello_static")
echo "runs: $runs"
echo "installer --version: ${installer_us} us per run"
echo "hello_static:        ${hello_us} us per run"
awk -v a="$installer_us" -v b="$hello_us" 'BEGIN { printf "ratio: %.2f\n", a / b }'
