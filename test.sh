#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds, and runs every test
# through ctest in three passes: the sanitizer tests, the acceptance run on the
# Release program, the ThreadSanitizer tests; then builds the fuzz targets and
# runs each over its committed corpus.
# Arguments go to the first pass's ctest (e.g. -R Reference).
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

# Each pass's build and tests are timed; the table at the end (also after a
# failure) shows every CI log where the time went.
timings=()
timed() {
  local what="$1" start=$SECONDS
  shift
  "$@"
  timings+=("$(printf '%-34s %5d s' "$what" $((SECONDS - start)))")
}
report_timings() {
  [ ${#timings[@]} -gt 0 ] || return 0
  echo "test.sh: time per pass (${jobs} jobs)"
  printf '  %s\n' "${timings[@]}"
}
trap report_timings EXIT

# The sanitizer builds compile their sources in batches (AURIVOX_UNITY) at
# -O1 with line tables only: a third of the build time, the same checks, and
# stack traces that still name file and line.
checked=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DAURIVOX_UNITY=ON
         -DAURIVOX_TESTS=ON)

# Pass 1: AddressSanitizer and UndefinedBehaviorSanitizer over every test.
build="$here/build-test"
cmake -S . -B "$build" "${checked[@]}" -DAURIVOX_SANITIZE=ON -DAURIVOX_ACCEPTANCE=OFF >/dev/null
timed "sanitizer build" cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
timed "sanitizer tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE acceptance "$@"

# Pass 2, the acceptance run: every factory preset through the Release
# program that ./run.sh builds and runs, on programme material, and the
# settings sweep through the engine (label acceptance). Their drivers are
# built in the same Release tree: under the sanitizers their own analysis
# would add a third to each preset test, and the sweep would take five
# times as long (half an hour of processor time).
# AURIVOX_ACCEPTANCE_PASS=0 skips it.
if [ "${AURIVOX_ACCEPTANCE_PASS:-1}" != "0" ]; then
  release="$here/build-release"
  if [ ! -f "$release/CMakeCache.txt" ]; then
    cmake -S . -B "$release" -DCMAKE_BUILD_TYPE=Release -DAURIVOX_TESTS=OFF -DAURIVOX_UNITY=ON >/dev/null
  fi
  # In batches, as ./run.sh makes it: half the processor time of a full
  # build, the same program to the bit (no contraction across files, and the
  # files with options of their own stay apart).
  cmake -S . -B "$release" -DAURIVOX_ACCEPTANCE=ON -DAURIVOX_UNITY=ON >/dev/null
  timed "release build" cmake --build "$release" -j "$jobs" --target aurivox acceptance_tests settings_sweep_tests
  timed "acceptance tests" ctest --test-dir "$release" --output-on-failure -j "$jobs" -L acceptance
fi

# Pass 3: ThreadSanitizer over the tests that start threads (files ending in
# _threads_test.cpp, labelled Threads). AURIVOX_TSAN_PASS=0 skips it.
if [ "${AURIVOX_TSAN_PASS:-1}" != "0" ]; then
  tsan="$here/build-tsan"
  cmake -S . -B "$tsan" "${checked[@]}" -DAURIVOX_TSAN=ON >/dev/null
  timed "thread sanitizer build" cmake --build "$tsan" -j "$jobs" --target thread_tests
  export TSAN_OPTIONS="halt_on_error=1"
  timed "thread sanitizer tests" ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L Threads
fi

# One target over the inputs of one corpus folder (every other one, from the
# first or the second, when `half` is 0 or 1), each input once; its output
# goes to a log, shown when it fails.
fuzz_corpus_run() {
  local fuzz="$1" target="$2" folder="$3" half="${4:-}"
  local files=("$here/$folder"/*) picked=() i
  if [ -n "$half" ]; then
    for i in "${!files[@]}"; do
      if [ $((i % 2)) -eq "$half" ]; then picked+=("${files[$i]}"); fi
    done
    files=("${picked[@]}")
  fi
  local log="$fuzz/corpus-logs/$target${half:+-$half}.log"
  if ! "$fuzz/$target" -artifact_prefix="$fuzz/artifacts/" -timeout=120 "${files[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "test.sh: $target failed on $(grep '^Running: ' "$log" | tail -n 1 | cut -c10-) (log: $log)" >&2
    return 1
  fi
  echo "test.sh: $target ran ${#files[@]} inputs of $folder" >&2
}

# Every target over its committed corpus, up to $jobs at a time. Paths are
# absolute: rds_text_fuzz works in a folder of its own. The settings seeds
# take longest, so they go in two halves.
fuzz_corpus_pass() {
  local fuzz="$1" failed=0 running=0 run
  mkdir -p "$fuzz/artifacts" "$fuzz/corpus-logs"
  # The settings seeds name items by their place in the table: a change of
  # the table that moves them calls for writing them again.
  rm -rf "$fuzz/settings_seeds" && mkdir -p "$fuzz/settings_seeds"
  "$fuzz/settings_seeds_writer" "$fuzz/settings_seeds"
  if ! diff -r "$fuzz/settings_seeds" "$here/fuzz/settings_seeds" >/dev/null; then
    echo "test.sh: fuzz/settings_seeds is out of date with the table;" \
         "write it again: ./build-fuzz/settings_seeds_writer fuzz/settings_seeds" >&2
    return 1
  fi
  local runs=("settings_fuzz fuzz/settings_seeds 0" "settings_fuzz fuzz/settings_seeds 1"
              "vxs_reader_fuzz fuzz/seeds" "wave_input_fuzz fuzz/wave_seeds" "rds_text_fuzz fuzz/rds_seeds"
              "web_request_fuzz fuzz/web_seeds")
  for run in "${runs[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    # Without the time table at its end: the script prints that once.
    # shellcheck disable=SC2086  # the run's words are its arguments
    (trap - EXIT; fuzz_corpus_run "$fuzz" $run) &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

# Pass 4: the fuzz targets (fuzz/), built with clang when it is installed, so
# that a change that stops them building is noticed (a few minutes on two
# cores with an empty compiler cache), then each run once over every input of
# its committed corpus: a regression pass of seconds, not fuzzing (README,
# Fuzzing), that fails on a crash, a sanitizer report or a hang.
# AURIVOX_FUZZ_PASS=0 skips it.
if [ "${AURIVOX_FUZZ_PASS:-1}" != "0" ]; then
  if command -v clang++ >/dev/null; then
    fuzz="$here/build-fuzz"
    # The settings target on the shared core: one build of the sources, not two.
    CXX=clang++ cmake -S fuzz -B "$fuzz" -DAURIVOX_FUZZ_FAST_CORE=OFF >/dev/null
    timed "fuzz targets build" cmake --build "$fuzz" -j "$jobs"
    timed "fuzz corpus runs" fuzz_corpus_pass "$fuzz"
  else
    echo "test.sh: clang++ is not installed; the fuzz targets are not built" >&2
  fi
fi
