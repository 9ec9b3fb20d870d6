#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test through ctest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v sox >/dev/null || need+=(sox)
command -v ccache >/dev/null || need+=(ccache)
command -v curl >/dev/null || need+=(curl)
# The web interface's browser test drives Debian's chromium with playwright-core.
command -v npm >/dev/null || need+=(npm)
[ -x /usr/bin/chromium ] || need+=(chromium)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The acceptance run's material and meter: music rendered from MIDI files
# with a General MIDI soundfont, synthetic speech, libebur128.
command -v fluidsynth >/dev/null || need+=(fluidsynth)
command -v espeak-ng >/dev/null || need+=(espeak-ng)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ] || need+=(timgm6mb-soundfont)
[ -d /usr/share/games/openttd/baseset/openmsx ] || need+=(openttd-openmsx)
[ -f /usr/include/ebur128.h ] || need+=(libebur128-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "test.sh: installing ${need[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

if [ ! -d "$here/build-node/node_modules/playwright-core" ]; then
  echo "test.sh: installing playwright-core into build-node" >&2
  npm install --prefix "$here/build-node" --no-audit --no-fund --loglevel=error playwright-core >&2
fi

# AURIVOX_JOBS caps the parallel jobs on a shared machine.
jobs="${AURIVOX_JOBS:-$(nproc)}"
# ccache keeps compiled objects between runs (CI runs on the same machine).
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build="$here/build-test"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURIVOX_SANITIZE=ON -DAURIVOX_TESTS=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"

# The acceptance run: every factory preset through the program on programme
# material, in a Release build (label acceptance). AURIVOX_ACCEPTANCE_PASS=0
# skips it.
if [ "${AURIVOX_ACCEPTANCE_PASS:-1}" != "0" ]; then
  accept="$here/build-accept"
  cmake -S . -B "$accept" -DCMAKE_BUILD_TYPE=Release -DAURIVOX_TESTS=ON -DAURIVOX_ACCEPTANCE=ON "${launcher[@]}"
  cmake --build "$accept" -j "$jobs" --target acceptance_tests
  ctest --test-dir "$accept" --output-on-failure -j "$jobs" -L acceptance
fi

# ThreadSanitizer pass over the tests that start threads (files ending in
# _threads_test.cpp, labelled Threads). AURIVOX_TSAN_PASS=0 skips it.
if [ "${AURIVOX_TSAN_PASS:-1}" != "0" ]; then
  tsan="$here/build-tsan"
  cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURIVOX_TSAN=ON -DAURIVOX_TESTS=ON "${launcher[@]}"
  cmake --build "$tsan" -j "$jobs" --target thread_tests
  TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L Threads
fi
