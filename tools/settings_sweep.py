#!/usr/bin/env python3
"""Runs the program on settings at and beyond every item's limits and reports
what goes wrong: crashes, hangs, non-zero exits, wrong output lengths, and
NaN inside the chain. The engine puts 0 out in place of a NaN, so a stretch
of exact zeros, or full-scale samples, while the input plays is a sign of
one; `settings_items check` then runs the engine on the same settings with
every block checked: a NaN found counts as "nan", none as "by-setting" (the
settings' own silence or loudness, not a failure).

    tools/settings_sweep.py [--program build-release/aurivox]
                            [--items build-test/tests/settings_items]
                            [--random 300] [--jobs 3] [--only CASE_TEXT] [--keep FOLDER]

The items and their limits come from `settings_items` (built with the tests),
which also does the check.
Every case is a whole settings file (`-s`): the console defaults with every
stage switched on, and then
  - each number (real, integer, a curve's points together) at its minimum
    and at its maximum, one at a time, and each choice at its first and at
    its last option;
  - each section's numbers all at their minimums, and all at their maximums;
  - each real, and each curve's points together, ten spans (maximum -
    minimum) below its minimum and above its maximum, and at -3e38 and 3e38
    (near the ends of the float range): a settings file stores a real or a
    curve point beyond its limits as it is;
  - each curve's top three points alone at those values (a step at the top
    of the curve, which its slope limit turns into a ramp), and its points
    from 6299 to 14313 Hz alone (a band in the middle of the programme);
    the points act in their own band only, so a cut there that leaves an
    output under -60 dBFS counts as "silenced", and a boost there that
    leaves more than 5 % of the output at full scale counts as "raised"
    (a side chain's boost may lower the output as much as it likes);
  - the cases at -3e38 and 3e38, and every case of a part of a curve, once
    more on the console defaults with only the switches of the changed
    section on, so that no other stage hides what this one does;
  - random whole configurations within the limits (stage switches kept on,
    a fifth of the numbers at their minimums and a fifth at their maximums).
The input is a few seconds of loud, partly clipped programme. The failing
cases' settings files are kept in the --keep folder. Exit status 1 when any
case failed.
"""
import argparse
import collections
import concurrent.futures
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

RATE = 44100
FULL_SCALE = 32767
# A run of this many exact-zero frames while the input plays is taken for a
# NaN that the output replaced (music never holds exact digital silence).
ZERO_RUN_FRAMES = 2048
# More full-scale samples than this share of the output is taken for garbage.
FULL_SCALE_SHARE = 0.05
SPANS_BEYOND = 10.0
# Near either end of the float range: the largest values a settings file can
# give a real or a curve point.
FAR_BEYOND = 3e38
# The curve points a step at the top of a curve sets.
TOP_POINTS = 3
# The points of a band in the middle of a curve, in whole hertz.
BAND_POINTS_HZ = (6299, 14313)
# Cases that cut a part of a curve only: an output under this level (dBFS)
# means the cut reached the whole spectrum.
SILENCED_DBFS = -60.0


class Item:
    def __init__(self, fields):
        (number, self.kind, self.section, self.key, self.minimum, self.maximum, self.default,
         switch) = fields
        self.number = int(number)
        self.stage_switch = switch == "1"

    def options(self):
        return self.default.split("|") if self.kind == "choice" else []

    def default_text(self):
        return self.options()[0] if self.kind == "choice" else self.default


def read_items(program):
    out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return [Item(line.split("\t")) for line in out.splitlines() if line]


def real_text(v):
    return "%.9g" % v


def settings_text(items, changes, own_stage=False):
    """A settings file: every item at its console default (stage switches on),
    then the changes {(section, key): text}. With own_stage, only the
    switches in the sections of the changes are switched on: every other
    stage at its console default, so that none of them hides a value that
    is no number (a stage that follows may take one in and give out a
    finite one)."""
    changed_sections = set(section for section, _ in changes)
    sections = collections.OrderedDict()
    for item in items:
        switched = item.stage_switch and (not own_stage or item.section in changed_sections)
        value = "1" if switched else item.default_text()
        value = changes.get((item.section, item.key), value)
        sections.setdefault(item.section, []).append((item.key, value))
    lines = []
    for section, entries in sections.items():
        lines.append("[%s]" % section)
        lines.extend("%s=%s" % entry for entry in entries)
    return "\r\n".join(lines) + "\r\n"


def number_groups(items):
    """The numbers, a curve's points gathered into one group: {name: [items]}."""
    groups = collections.OrderedDict()
    for item in items:
        if item.kind in ("real", "int"):
            groups["%s / %s" % (item.section, item.key)] = [item]
        elif item.kind == "point":
            groups.setdefault("%s / %s curve" % (item.section, item.key.split(" ")[0]), []).append(item)
    return groups


def point_hz(item):
    """A curve point's frequency, from its key ("PEQ 6299 Hz")."""
    return int(item.key.split(" ")[1])


def partial_curve(name):
    """For a case that changes a part of a curve only, whether it cuts
    ("cut") or boosts ("boost"); None for any other case."""
    if " top %d points " % TOP_POINTS not in name and " points %d to %d Hz " % BAND_POINTS_HZ not in name:
        return None
    return "cut" if " below" in name or " at -" in name else "boost"


def limit_text(item, which):
    return item.minimum if which == "minimum" else item.maximum


def cases(items, random_count, seed):
    """(name, changes) for every case."""
    groups = number_groups(items)
    for name, members in groups.items():
        for which in ("minimum", "maximum"):
            yield ("%s at its %s" % (name, which),
                   {(m.section, m.key): limit_text(m, which) for m in members})
    for item in items:
        if item.kind == "choice":
            for option in sorted(set([item.options()[0], item.options()[-1]])):
                yield ("%s / %s = %s" % (item.section, item.key, option), {(item.section, item.key): option})
    sections = collections.OrderedDict()
    for members in groups.values():
        for m in members:
            sections.setdefault(m.section, []).append(m)
    for section, members in sections.items():
        for which in ("minimum", "maximum"):
            yield ("section %s at its %ss" % (section, which),
                   {(m.section, m.key): limit_text(m, which) for m in members})
    for name, members in groups.items():
        if members[0].kind == "int":
            continue
        low, high = float(members[0].minimum), float(members[0].maximum)
        span = high - low
        beyond = (("ten spans below", real_text(low - SPANS_BEYOND * span)),
                  ("ten spans above", real_text(high + SPANS_BEYOND * span)),
                  ("at %g" % -FAR_BEYOND, real_text(-FAR_BEYOND)),
                  ("at %g" % FAR_BEYOND, real_text(FAR_BEYOND)))
        for where, text in beyond:
            yield ("%s %s" % (name, where), {(m.section, m.key): text for m in members})
        if len(members) > TOP_POINTS:
            band = [m for m in members if BAND_POINTS_HZ[0] <= point_hz(m) <= BAND_POINTS_HZ[1]]
            for where, text in beyond:
                yield ("%s, top %d points %s" % (name, TOP_POINTS, where),
                       {(m.section, m.key): text for m in members[-TOP_POINTS:]})
                yield ("%s, points %d to %d Hz %s" % ((name,) + BAND_POINTS_HZ + (where,)),
                       {(m.section, m.key): text for m in band})
        # The same near the float range's ends, with only this stage switched
        # on; a part of a curve also ten spans beyond: with every stage on,
        # those that follow may hide a band's silence.
        for where, text in beyond[2:]:
            yield ("%s %s, own stage" % (name, where), {(m.section, m.key): text for m in members})
        if len(members) > TOP_POINTS:
            for where, text in beyond:
                yield ("%s, top %d points %s, own stage" % (name, TOP_POINTS, where),
                       {(m.section, m.key): text for m in members[-TOP_POINTS:]})
                yield ("%s, points %d to %d Hz %s, own stage" % ((name,) + BAND_POINTS_HZ + (where,)),
                       {(m.section, m.key): text for m in band})
    generator = random.Random(seed)
    for n in range(random_count):
        changes = {}
        for item in items:
            if item.stage_switch:
                continue
            if item.kind == "bool":
                value = str(generator.randint(0, 1))
            elif item.kind == "choice":
                value = generator.choice(item.options())
            else:
                # A fifth of the numbers at either limit: faults gather there.
                where = generator.random()
                if where < 0.2:
                    value = item.minimum
                elif where < 0.4:
                    value = item.maximum
                elif item.kind == "int":
                    value = str(generator.randint(int(item.minimum), int(item.maximum)))
                else:
                    value = real_text(generator.uniform(float(item.minimum), float(item.maximum)))
            changes[(item.section, item.key)] = value
        yield ("random configuration %d (seed %d)" % (n, seed), changes)


def programme_wave(path, seconds):
    """Two tones and noise, the left clipped flat at 80 % of full scale."""
    frames = int(seconds * RATE)
    generator = random.Random(7)
    data = bytearray()
    for f in range(frames):
        noise = generator.uniform(-3000.0, 3000.0)
        left = max(min(30000.0 * math.sin(0.0571 * f) + noise, 26214.0), -26214.0)
        right = 12000.0 * math.sin(0.31 * f) + 4000.0 * math.sin(0.0021 * f) + noise
        data += struct.pack("<hh", int(left), int(right))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 2, RATE,
                         RATE * 4, 4, 16, b"data", len(data))
    with open(path, "wb") as f:
        f.write(header + data)
    return len(header) + len(data)


def level_dbfs(samples):
    """The RMS of the samples against full scale."""
    power = sum(float(s) * s for s in samples) / max(len(samples), 1)
    return 10.0 * math.log10(power / (32768.0 * 32768.0) + 1e-30)


def symptoms(output, input_size, header_size, partial=None):
    """What the output shows: a wrong length, a NaN stretch, garbage, and
    for a case that changes a part of a curve only, a cut that silenced or
    a boost that raised the whole spectrum."""
    if len(output) != input_size:
        return "wrong length (%d bytes, input %d)" % (len(output), input_size)
    samples = struct.unpack("<%dh" % ((len(output) - header_size) // 2), output[header_size:])
    # Past the first second: the program's delay and its start.
    start = RATE * 2
    run = longest = 0
    for i in range(start, len(samples) - 1, 2):
        run = run + 1 if samples[i] == 0 and samples[i + 1] == 0 else 0
        longest = max(longest, run)
    if partial == "cut" and level_dbfs(samples[start:]) < SILENCED_DBFS:
        return "silenced: %.1f dBFS while the input plays" % level_dbfs(samples[start:])
    if longest >= ZERO_RUN_FRAMES:
        return "exact zeros for %d frames while the input plays" % longest
    loud = sum(1 for s in samples[start:] if s >= FULL_SCALE or s <= -FULL_SCALE)
    if loud > FULL_SCALE_SHARE * (len(samples) - start):
        return "%s%d full-scale samples" % ("raised: " if partial == "boost" else "", loud)
    return None


def inside_check(checker, settings, timeout):
    """Whether the engine met a value that is not finite inside the chain
    with these settings (the output shows a NaN only as zeros)."""
    try:
        done = subprocess.run([checker, "check", settings], capture_output=True, timeout=timeout * 10)
    except subprocess.TimeoutExpired:
        return "the check did not end"
    if done.returncode == 0:
        return None
    # What the check found; the warnings of the settings file only when it said nothing.
    said = done.stdout.decode(errors="replace").strip() or done.stderr.decode(errors="replace").strip()
    return said[-300:]


def run_case(program, checker, folder, wave, input_size, header_size, timeout, index, name, text):
    settings = os.path.join(folder, "case%05d.vxs" % index)
    with open(settings, "w", newline="") as f:
        f.write(text)
    try:
        done = subprocess.run([program, wave, "-", "-q", "-s", settings], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return index, name, "hang", "no end within %d s" % timeout, settings
    if done.returncode < 0:
        return index, name, "crash", "signal %d" % -done.returncode, settings
    if done.returncode != 0:
        return index, name, "exit", "exit %d: %s" % (done.returncode, done.stderr.decode(errors="replace")[-300:]), settings
    found = symptoms(done.stdout, input_size, header_size, partial_curve(name))
    if found and found.startswith("wrong"):
        return index, name, "length", found, settings
    if found and (found.startswith("silenced") or found.startswith("raised")):
        return index, name, found.split(":")[0], found, settings
    if found:
        # Silence or full scale may be what the settings ask for (a gain at
        # 0, a pilot at twice full modulation): the engine run with every
        # block checked says whether a NaN was behind it.
        inside = inside_check(checker, settings, timeout)
        if inside:
            return index, name, "nan", "%s; %s" % (found, inside), settings
        os.remove(settings)
        return index, name, "by-setting", found, None
    os.remove(settings)
    return index, name, None, None, None


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(here, "build-release", "aurivox"))
    parser.add_argument("--items", default=os.path.join(here, "build-test", "tests", "settings_items"))
    parser.add_argument("--random", type=int, default=300, help="random whole configurations")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=2.0, help="length of the input")
    parser.add_argument("--timeout", type=int, default=120, help="seconds before a run counts as a hang")
    parser.add_argument("--only", default="", help="run only the cases whose name holds this text")
    parser.add_argument("--keep", default="", help="folder for the failing cases' settings files")
    args = parser.parse_args()

    items = read_items(args.items)
    folder = args.keep or tempfile.mkdtemp(prefix="settings-sweep-")
    os.makedirs(folder, exist_ok=True)
    wave = os.path.join(folder, "programme.wav")
    input_size = programme_wave(wave, args.seconds)
    header_size = 44
    selected = [(n, name, settings_text(items, changes, name.endswith("own stage")))
                for n, (name, changes) in enumerate(cases(items, args.random, args.seed)) if args.only in name]
    print("%d items, %d cases, %d jobs; settings files of failing cases in %s" %
          (len(items), len(selected), args.jobs, folder), flush=True)
    counts = collections.Counter()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_case, args.program, args.items, folder, wave, input_size, header_size, args.timeout, n, name,
                               text) for n, name, text in selected]
        for future in concurrent.futures.as_completed(futures):
            index, name, kind, detail, settings = future.result()
            counts[kind or "ok"] += 1
            if kind == "by-setting":
                print("%-8s %s: %s, every block finite" % (kind, name, detail), flush=True)
            elif kind:
                failures.append((index, name, kind, detail, settings))
                print("%-8s %s: %s (%s)" % (kind, name, detail, settings), flush=True)
    failures.sort()
    print("\nsummary: %d cases; " % len(selected) +
          ", ".join("%s %d" % (k, counts[k])
                  for k in ("ok", "by-setting", "crash", "hang", "exit", "length", "nan", "silenced", "raised")))
    groups = collections.Counter()
    for _, name, kind, _, _ in failures:
        groups[(kind, "random configuration" if name.startswith("random") else name.split(" / ")[0])] += 1
    for (kind, where), n in sorted(groups.items()):
        print("  %-8s %4d  %s" % (kind, n, where))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
