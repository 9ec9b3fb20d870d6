#!/usr/bin/env bash
# Times the program with the console defaults (`-q -s ""`, file to file)
# against sox's five-band `mcompand` on the same input, runs interleaved,
# and prints each one's median wall time and processor time, its realtime
# factor and the ratio sox time / program time (above 1: the program is
# faster). Several programs may be named (an older and a newer build, say):
# each is timed in the same rounds. Without sox the peer is skipped.
#
#   bench/versus_sox.sh [-n ROUNDS] [-i INPUT.wav] [-m] [-c CPUS]... [-p PRESET]... [-1] [-w] [PROGRAM ...]
#
# PROGRAM defaults to build-release/aurivox. Without -i, 60 s of pink noise
# (sox) or of a generated chord with noise (python3) is made in a temporary
# folder; -m makes 60 s of music instead (fluidsynth, a General MIDI
# soundfont and a MIDI file of the openttd-openmsx package). The machine may
# be shared: interleaving keeps a passing load from favouring one side, and
# the load average is printed with the results.
#
# For the thread plan: -c CPUS pins every run to those processors (taskset
# -c), once per -c given (sox then runs on the first); -p PRESET adds a row
# for a factory preset on the 10 s music clip of the acceptance material
# (bench/preset_report names the slowest); -1 times every program also with
# NUMBER_OF_PROCESSORS=1 (one thread). Each row gives the processor time per
# second of audio too. -w times every row four ways: file to file quiet (the
# default way), file to file with the level lines, and through pipes
# (`cat IN | PROGRAM - - | cat > OUT`, the whole pipeline pinned) quiet and
# with the level lines.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds=7
input=""
music=0
single=0
four_ways=0
pinnings=()
presets=()
while getopts "n:i:mc:p:1wh" opt; do
  case "$opt" in
    n) rounds="$OPTARG" ;;
    i) input="$OPTARG" ;;
    m) music=1 ;;
    c) pinnings+=("$OPTARG") ;;
    p) presets+=("$OPTARG") ;;
    1) single=1 ;;
    w) four_ways=1 ;;
    *) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$here/build-release/aurivox")
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "versus_sox: no program at $p (build it: ./run.sh builds build-release)" >&2; exit 1; }
done
[ ${#pinnings[@]} -gt 0 ] || pinnings=("")

have_sox=0
command -v sox >/dev/null && have_sox=1

work="$(mktemp -d "${TMPDIR:-/tmp}/aurivox-versus-XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [ -z "$input" ] && [ $music = 1 ]; then
  soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
  midi=/usr/share/games/openttd/baseset/openmsx/boogi_marabi_redfarn.mid
  for need in fluidsynth sox; do
    command -v "$need" >/dev/null || { echo "versus_sox: -m needs $need" >&2; exit 1; }
  done
  [ -f "$soundfont" ] && [ -f "$midi" ] || { echo "versus_sox: -m needs $soundfont and $midi" >&2; exit 1; }
  input="$work/music.wav"
  fluidsynth -q -n -i -T wav -r 44100 -F "$work/render.wav" "$soundfont" "$midi" >/dev/null 2>&1
  sox -D -q "$work/render.wav" -t wav -e signed-integer -b 16 -c 2 -r 44100 "$input" trim 10 60 gain -n -1
elif [ -z "$input" ]; then
  input="$work/in.wav"
  if [ $have_sox = 1 ]; then
    sox -n -r 44100 -c 2 -b 16 "$input" synth 60 pinknoise vol 0.4
  elif command -v python3 >/dev/null; then
    python3 - "$input" <<'EOF'
import math, random, struct, sys, wave
random.seed(1)
rate, seconds = 44100, 60
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(rate * seconds):
        t = i / rate
        s = 3000 * (math.sin(2 * math.pi * 220 * t) + math.sin(2 * math.pi * 277 * t) + math.sin(2 * math.pi * 330 * t))
        frames += struct.pack("<hh", int(s + random.gauss(0, 800)), int(s - random.gauss(0, 800)))
    w.writeframes(bytes(frames))
EOF
  else
    echo "versus_sox: give an input with -i (neither sox nor python3 is here to make one)" >&2
    exit 1
  fi
fi
clip=""
if [ ${#presets[@]} -gt 0 ]; then
  bash "$here/tests/acceptance/make_material.sh" "$work/material" >&2
  clip="$work/material/music.wav"
fi

# Seconds of audio in a file: data bytes / (44100 x 4), from its size less a
# 44-byte header (close enough for a realtime factor).
audio_seconds() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.3f", (b - 44) / 176400 }'; }

# Five bands: crossovers at 100, 400, 1600 and 6400 Hz, each band with its own
# attack, decay and transfer curve.
sox_effect=(mcompand
  "0.005,0.1 -47,-40,-34,-34,-17,-33" 100
  "0.003,0.05 -47,-40,-34,-34,-17,-33" 400
  "0.000625,0.0125 -47,-40,-34,-34,-15,-33" 1600
  "0.0001,0.025 -47,-40,-34,-34,-31,-31,-0,-30" 6400
  "0,0.025 -38,-31,-28,-28,-0,-25")

# Wall seconds and processor seconds (user + system) of one command, its
# output going to the work folder.
time_of() {
  if ! /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>"$work/stderr"; then
    echo "versus_sox: $* failed:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  tail -n 1 "$work/time" | awk '{ printf "%s/%.2f", $1, $2 + $3 }'
}

# The rows: a setting (its input and options) on a pinning, by a program,
# with or without NUMBER_OF_PROCESSORS=1, one way or four.
rows=()
settings=("console defaults")
for p in "${presets[@]}"; do settings+=("$p"); done
variants=("")
[ $single = 1 ] && variants+=("NUMBER_OF_PROCESSORS=1")
ways=("file -q")
[ $four_ways = 1 ] && ways+=("file, level lines" "pipe -q" "pipe, level lines")
for s in "${!settings[@]}"; do
  for c in "${!pinnings[@]}"; do
    for k in "${!programs[@]}"; do
      for v in "${!variants[@]}"; do
        for w in "${!ways[@]}"; do rows+=("$s:$c:$k:$v:$w"); done
      done
    done
  done
done

run_row() {
  local s c k v w
  IFS=: read -r s c k v w <<< "$1"
  local in="$input" options=(-s "")
  if [ "$s" -gt 0 ]; then in="$clip"; options=(-p "${settings[$s]}"); fi
  case "${ways[$w]}" in *-q) options+=(-q) ;; esac
  local command
  case "${ways[$w]}" in
    file*) command=("${programs[$k]}" "$in" "$work/out.wav" "${options[@]}") ;;
    pipe*) command=(bash -c 'in=$1 out=$2; shift 2; cat "$in" | "$@" - - | cat > "$out"' pipe "$in" "$work/out.wav"
                    "${programs[$k]}" "${options[@]}") ;;
  esac
  [ -n "${pinnings[$c]}" ] && command=(taskset -c "${pinnings[$c]}" "${command[@]}")
  [ -n "${variants[$v]}" ] && command=(env "${variants[$v]}" "${command[@]}")
  time_of "${command[@]}"
}

declare -A times  # "wall/cpu" entries
for ((r = 0; r < rounds; ++r)); do
  for row in "${rows[@]}"; do times[$row]+=" $(run_row "$row")"; done
  if [ $have_sox = 1 ]; then
    sox_command=(sox "$input" "$work/sox.wav" "${sox_effect[@]}")
    [ -n "${pinnings[0]}" ] && sox_command=(taskset -c "${pinnings[0]}" "${sox_command[@]}")
    times[sox]+=" $(time_of "${sox_command[@]}")"
  fi
done

# The median of field F (1 wall, 2 processor) of the entries.
median() {
  tr ' ' '\n' | grep -v '^$' | cut -d/ -f"$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "processor: ${cpu:-unknown}, $(nproc) of $(nproc --all) cores usable; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: $input ($(audio_seconds "$input") s)${clip:+, presets on $clip ($(audio_seconds "$clip") s)}; $rounds interleaved rounds, medians"
sox_median=""
if [ $have_sox = 1 ]; then
  sox_median=$(echo "${times[sox]}" | median 1)
  awk -v t="$sox_median" -v c="$(echo "${times[sox]}" | median 2)" -v a="$(audio_seconds "$input")" \
    'BEGIN { printf "sox mcompand (5 bands): %.3f s (processor %.2f s), %.1fx realtime\n", t, c, (t > 0 ? a / t : 0) }'
else
  echo "sox mcompand: skipped (sox is not installed)"
fi
for row in "${rows[@]}"; do
  IFS=: read -r s c k v w <<< "$row"
  seconds=$(audio_seconds "$input")
  [ "$s" -gt 0 ] && seconds=$(audio_seconds "$clip")
  label="${programs[$k]}"
  [ ${#settings[@]} -gt 1 ] && label="${settings[$s]}: $label"
  [ -n "${pinnings[$c]}" ] && label="$label on cores ${pinnings[$c]}"
  [ -n "${variants[$v]}" ] && label="$label, ${variants[$v]}"
  [ $four_ways = 1 ] && label="$label, ${ways[$w]}"
  awk -v p="$label" -v t="$(echo "${times[$row]}" | median 1)" -v c="$(echo "${times[$row]}" | median 2)" \
    -v a="$seconds" -v s="$sox_median" -v defaults="$([ "$s" = 0 ] && echo 1)" -v way="$w" 'BEGIN {
    printf "%s: %.3f s (processor %.2f s, %.3f s per s of audio), %.1fx realtime", p, t, c, (a > 0 ? c / a : 0), (t > 0 ? a / t : 0)
    if (defaults && s != "" && t > 0 && way == 0) printf ", sox time / program time %.2f", s / t
    printf "\n" }'
done
