#!/usr/bin/env bash
# Builds the Release program when needed and runs it: ./run.sh IN OUT [options]
# Build output goes to standard error (standard output may carry audio), and
# only when something is built: an up-to-date program starts without a word.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build-release"
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # In batches of sources: a full build in half the time (an edit rebuilds
    # its batch).
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAURIVOX_TESTS=OFF -DAURIVOX_UNITY=ON
  fi
  # The lines a build prints for targets that are already up to date say
  # nothing; what is built, and every error, passes through as it comes.
  cmake --build "$build" -j "$(nproc)" --target aurivox 2>&1 |
    { grep --line-buffered -v -E '^\[ *[0-9]+%\] Built target |Consolidate compiler generated dependencies|^ninja: no work to do' || true; }
} 1>&2
exec "$build/aurivox" "$@"
