#!/usr/bin/env bash
# Makes the acceptance run's programme material in FOLDER, all 16-bit stereo
# WAVE at 44100 Hz, 10 s a clip unless said otherwise:
#   music.wav       real music rendered from a MIDI file with a General MIDI
#                   soundfont, peaks at -1 dBFS
#   speech.wav      synthetic speech, peaks at -1 dBFS
#   pink.wav        pink noise, -20 dBFS RMS
#   left_only.wav   the music on the left channel, silence on the right
#   loud_quiet.wav  20 s: the music with peaks at -30 dBFS, then at -10 dBFS
#   silence.wav     digital silence
# Made once per folder: a folder that holds every clip is left as it is.
set -euo pipefail
folder="${1:?usage: make_material.sh FOLDER}"
mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
cd "$folder"
clips=(music speech pink left_only loud_quiet silence)
complete=1
for c in "${clips[@]}"; do [ -s "$c.wav" ] || complete=0; done
[ "$complete" = 1 ] && exit 0

soundfont=""
for f in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/sf2/default-GM.sf2; do
  if [ -f "$f" ]; then soundfont="$f"; break; fi
done
midi=/usr/share/games/openttd/baseset/openmsx/boogi_marabi_redfarn.mid
for need in fluidsynth espeak-ng sox; do
  command -v "$need" >/dev/null || { echo "make_material.sh: $need is missing" >&2; exit 1; }
done
[ -n "$soundfont" ] || { echo "make_material.sh: no General MIDI soundfont" >&2; exit 1; }
[ -f "$midi" ] || { echo "make_material.sh: $midi is missing (package openttd-openmsx)" >&2; exit 1; }

work="$(mktemp -d "$folder/.make.XXXXXX")"
trap 'rm -rf "$work"' EXIT
wave=(-t wav -e signed-integer -b 16 -c 2 -r 44100)

# Music: 10 s from the piece's first minute, where every instrument plays.
fluidsynth -q -n -i -T wav -r 44100 -F "$work/render.wav" "$soundfont" "$midi" >/dev/null 2>&1
sox -D -q "$work/render.wav" "${wave[@]}" "$work/music.wav" trim 20 10 gain -n -1

# Speech: a man's voice reading a station announcement, 10 s.
espeak-ng -v en -s 150 -w "$work/voice.wav" \
  "Good evening. This is the late news on your local station. The council met today to discuss the new bridge, \
and the weather will stay dry until the weekend, when rain moves in from the west. Now back to the music."
sox -D -q "$work/voice.wav" "${wave[@]}" "$work/speech.wav" rate 44100 remix 1 1 trim 0 10 gain -n -1

sox -D -q -n "${wave[@]}" "$work/pink.wav" synth 10 pinknoise gain -n -9
sox -D -q "$work/music.wav" "${wave[@]}" "$work/left_only.wav" remix 1 0
sox -D -q "$work/music.wav" "${wave[@]}" "$work/quiet.wav" gain -n -30
sox -D -q "$work/music.wav" "${wave[@]}" "$work/loud.wav" gain -n -10
sox -D -q "$work/quiet.wav" "$work/loud.wav" "${wave[@]}" "$work/loud_quiet.wav"
sox -D -q -n "${wave[@]}" "$work/silence.wav" trim 0 10

for c in "${clips[@]}"; do mv "$work/$c.wav" "$c.wav"; done
