#!/usr/bin/env bash
# Builds the Release program when needed and runs it: ./run.sh IN OUT [options]
# Build output goes to standard error: standard output may carry audio.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build-release"
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAURIVOX_TESTS=OFF
  fi
  cmake --build "$build" -j "$(nproc)"
} 1>&2
exec "$build/aurivox" "$@"
