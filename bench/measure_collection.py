#!/usr/bin/python3
"""Measures the collection as the player sounds it (halvaren-render --player-sound) and as the composer
arranged it (halvaren-arrangement), against what a disk of songs should do.

    bench/measure_collection.py BUILD_DIR [SONG_SOURCES_DIR]

BUILD_DIR holds halvaren-render, halvaren-arrangement and music/ (the composed collection); the song
sources default to music/src beside this script. Needs python3-numpy and libebur128 (through ctypes).
Prints one line per song, then the collection's figures with their aims; exits 1 when an aim is missed.

The measures:
- repetition: chroma every 0.1 s (a 4096-sample spectrum folded onto the 12 pitch classes, each frame
  scaled to unit length, so level changes drop out; then averaged over 3 frames); a 2 s window is its
  20 frames in a row, taken every 0.5 s. A window repeats when a window starting at least 2 s earlier
  (at any frame) matches it with a cosine of 0.8 or more (both windows less their mean), under any of
  the 12 rotations of the pitch classes (a key change drops out). The song's repetition is the share
  of its windows that repeat.
- loudness plan: the short-term loudness (EBU R128, 3 s) every 0.5 s, taken at 64 points evenly over
  the song; the plans of two songs are compared by their correlation.
- the last return: the integrated loudness of the last pass of A against the integrated loudness of
  everything between the first and the last pass of A (the body).
- long-term spectrum: the mean power in third-octave bands from 50 Hz to 12.5 kHz in dB, each song's
  mean taken out; two songs differ by the mean absolute difference of their bands.
- the ending: the RMS of the song's last 0.5 s against the median RMS of its 0.5 s stretches.
- chord loops: the set of chords (root relative to the key, major/minor/other) that section A plays.
- bass centred: below 150 Hz, the power of L-R against that of L+R.
"""
import ctypes
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
AIMS = {"repetition_pt3": (30, 60), "repetition_it": (45, 70)}


class Meter:
    """libebur128 through ctypes: integrated loudness, loudness range, short-term loudness."""

    lib = ctypes.CDLL("libebur128.so.1")
    lib.ebur128_init.restype = ctypes.c_void_p
    lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.ebur128_add_frames_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    for name in ("ebur128_loudness_global", "ebur128_loudness_range", "ebur128_loudness_shortterm"):
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double)]
    lib.ebur128_destroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    MODE_S, MODE_I, MODE_LRA = 1 | 2, 1 | 4, 1 | 2 | 8

    def __init__(self):
        self.state = ctypes.c_void_p(self.lib.ebur128_init(2, RATE, self.MODE_I | self.MODE_S | self.MODE_LRA))

    def __del__(self):
        self.lib.ebur128_destroy(ctypes.byref(self.state))

    def add(self, pcm):
        pcm = np.ascontiguousarray(pcm, dtype=np.int16)
        self.lib.ebur128_add_frames_short(self.state, pcm.ctypes.data, len(pcm))

    def value(self, name):
        v = ctypes.c_double()
        getattr(self.lib, "ebur128_" + name)(self.state, ctypes.byref(v))
        return v.value


def integrated(pcm):
    if len(pcm) < RATE // 2:
        return float("nan")
    m = Meter()
    m.add(pcm)
    return m.value("loudness_global")


def read_wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2, path
        return np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).reshape(-1, 2)


def chroma(mono):
    n, hop = 4096, RATE // 10
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    band = (freqs >= 55) & (freqs <= 4000)
    pitch_class = (np.round(12 * np.log2(freqs[band] / 440.0)).astype(int) + 9) % 12
    window = np.hanning(n)
    frames = []
    for start in range(0, len(mono) - n, hop):
        spectrum = np.abs(np.fft.rfft(mono[start:start + n] * window))[band]
        c = np.bincount(pitch_class, weights=spectrum, minlength=12)
        norm = np.linalg.norm(c)
        frames.append(c / norm if norm > 1e-9 else c)
    return np.array(frames)


def repetition(ch):
    """Share of 2 s windows (every 0.5 s) that match a window starting at least 2 s earlier (at any
    0.1 s step, so a repeat need not fall on the same grid)."""
    length, hop = 20, 5
    if len(ch) < 2 * length:
        return 0.0
    # A little smoothing over time (0.3 s): a note a few milliseconds off is the same note to an ear.
    kernel = np.ones(3) / 3
    ch = np.array([np.convolve(ch[:, k], kernel, mode="same") for k in range(12)]).T
    starts = np.arange(0, len(ch) - length + 1)
    windows = np.array([ch[s:s + length] for s in starts])  # (n, 20, 12)

    def centred(x):
        x = x.reshape(len(x), -1)
        x = x - x.mean(axis=1, keepdims=True)
        return x / np.maximum(np.linalg.norm(x, axis=1, keepdims=True), 1e-9)

    queries = centred(windows[::hop])
    best = np.full((len(queries), len(starts)), -1.0)
    for r in range(12):
        best = np.maximum(best, queries @ centred(np.roll(windows, r, axis=2)).T)
    repeats = 0
    for q, i in enumerate(starts[::hop]):
        earlier = starts <= i - length
        if earlier.any() and best[q, earlier].max() >= 0.8:
            repeats += 1
    return 100.0 * repeats / len(queries)


def plan(pcm):
    m = Meter()
    step = RATE // 2
    values = []
    for start in range(0, len(pcm), step):
        m.add(pcm[start:start + step])
        values.append(m.value("loudness_shortterm"))
    v = np.array(values[6:] if len(values) > 12 else values)  # the first 3 s are not a full window
    v = np.maximum(v, -70)
    return np.interp(np.linspace(0, len(v) - 1, 64), np.arange(len(v)), v)


def spectrum(mono):
    n = 8192
    window = np.hanning(n)
    power = np.zeros(n // 2 + 1)
    for start in range(0, len(mono) - n, n):
        power += np.abs(np.fft.rfft(mono[start:start + n] * window)) ** 2
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    centres = 1000 * 2.0 ** (np.arange(-13, 11) / 3)  # 50 Hz .. 10 kHz
    bands = []
    for c in centres:
        sel = (freqs >= c * 2 ** (-1 / 6)) & (freqs < c * 2 ** (1 / 6))
        bands.append(10 * math.log10(power[sel].mean() + 1e-12))
    bands = np.array(bands)
    return bands - bands.mean()


def bass_side(pcm):
    x = pcm.astype(float)
    mid, side = x[:, 0] + x[:, 1], x[:, 0] - x[:, 1]
    freqs = np.fft.rfftfreq(len(x), 1 / RATE)
    low = (freqs > 20) & (freqs < 150)
    pm = (np.abs(np.fft.rfft(mid))[low] ** 2).sum()
    ps = (np.abs(np.fft.rfft(side))[low] ** 2).sum()
    return 10 * math.log10(ps / pm + 1e-12)


def ending(pcm):
    x = pcm.astype(float).mean(axis=1)
    step = RATE // 2
    rms = [math.sqrt((x[s:s + step] ** 2).mean()) for s in range(0, len(x) - step + 1, step)]
    last = math.sqrt((x[-step:] ** 2).mean())
    return 100.0 * last / max(np.median(rms), 1e-9)


def chord_set(loop, minor):
    out = set()
    for chord in loop.strip(",").split(","):
        digits = "".join(ch for ch in chord if ch.isdigit())
        quality = chord[len(digits):]
        out.add((int(digits), quality if quality in ("", "m") else "other"))
    return tuple(sorted(out)), minor


def main():
    build = sys.argv[1]
    sources = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "music", "src")
    music = os.path.join(build, "music")
    texts = sorted(os.path.join(sources, f) for f in os.listdir(sources) if f.endswith(".song"))
    report = subprocess.run([os.path.join(build, "halvaren-arrangement")] + texts, check=True, capture_output=True, text=True).stdout
    arranged = {}
    for line in report.splitlines():
        fields = dict(f.split("=", 1) for f in line.split("\t"))
        arranged[fields["file"]] = fields
    songs = sorted(f for f in os.listdir(music) if f.endswith((".pt3", ".it")))
    with open(os.path.join(music, "lengths.txt")) as f:
        length_texts = dict(line.split()[:2] for line in f if line.strip())
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for song in songs:
            subprocess.run([os.path.join(build, "halvaren-render"), "--quiet", "--player-sound", "-o", os.path.join(tmp, song + ".wav"),
                            os.path.join(music, song)], check=True, stdin=subprocess.DEVNULL)
            stem, kind = song.rsplit(".", 1)
            pcm = read_wav(os.path.join(tmp, song + ".wav"))
            mono = pcm.astype(float).mean(axis=1) / 32768
            a = arranged[stem]
            passes = [p.split(":") for p in a["passes"].strip(";").split(";")]
            a_passes = [(float(p[2]), float(p[3])) for p in passes if p[0] == "A"]
            seconds = len(pcm) / RATE
            lift = float("nan")
            if len(a_passes) >= 2:
                first_end, (last_start, last_end) = a_passes[0][1], a_passes[-1]
                ratio = seconds / max(float(a["seconds"]), 1e-9)  # the render's own clock
                body = pcm[int(first_end * ratio * RATE):int(last_start * ratio * RATE)]
                last = pcm[int(last_start * ratio * RATE):int(last_end * ratio * RATE)]
                lift = integrated(last) - integrated(body)
            r = {
                "song": song, "kind": kind, "seconds": seconds, "lufs": integrated(pcm),
                "repetition": repetition(chroma(mono)), "plan": plan(pcm), "spectrum": spectrum(mono),
                "lift": lift, "ending": ending(pcm), "peak": int(np.abs(pcm.astype(int)).max()),
                "dc": float(np.abs(pcm.astype(float).mean(axis=0)).max() / 32768), "bass_side": bass_side(pcm),
                "themes": a["themes"], "last": a["last"] == "1", "loop": chord_set(a["loop"], a["minor"]),
                "length_text": length_texts[song],
            }
            results.append(r)
            print("%-22s %6.1f s  %6.2f LUFS  rep %5.1f %%  lift %5.2f LU  end %5.1f %%  themes %-8s last %d  peak %5d  dc %.4f  bass L-R %6.1f dB" % (
                song, seconds, r["lufs"], r["repetition"], lift, r["ending"], r["themes"], r["last"], r["peak"], r["dc"], r["bass_side"]))
            sys.stdout.flush()

    missed = []

    def aim(text, ok):
        print(("  ok   " if ok else "  MISS ") + text)
        if not ok:
            missed.append(text)

    print()
    for kind, (low, high) in (("pt3", AIMS["repetition_pt3"]), ("it", AIMS["repetition_it"])):
        med = float(np.median([r["repetition"] for r in results if r["kind"] == kind]))
        aim("repetition, %s songs: median %.1f %% (aim %d-%d %%)" % (kind, med, low, high), low <= med <= high)
    later = "".join(r["themes"] for r in results).replace("-", "")
    aim("later passes of A that open with the theme: %d of %d" % (later.count("1"), len(later)), True)
    aim("songs whose last pass of A opens with the theme: %d of %d" % (sum(r["last"] for r in results), len(results)),
        all(r["last"] for r in results))
    corr = [float(np.corrcoef(x["plan"], y["plan"])[0, 1]) for i, x in enumerate(results) for y in results[i + 1:]]
    aim("loudness plans: median correlation over pairs %.2f (aim <= 0.4)" % np.median(corr), np.median(corr) <= 0.4)
    lifts = [r["lift"] for r in results]
    aim("last return over the body: %.2f to %.2f LU, median %.2f (aim >= 2 in every song)" % (np.nanmin(lifts), np.nanmax(lifts), np.nanmedian(lifts)),
        all(l >= 2 for l in lifts))
    for kind, need in (("pt3", 3.0), ("it", 5.0)):
        sp = [r["spectrum"] for r in results if r["kind"] == kind]
        diffs = [float(np.abs(sp[i] - sp[j]).mean()) for i in range(len(sp)) for j in range(i + 1, len(sp))]
        aim("long-term spectra, %s songs: median difference %.2f dB (aim >= %.0f)" % (kind, np.median(diffs), need), np.median(diffs) >= need)
    ends = [r["ending"] for r in results]
    aim("last half second: %.0f to %.0f %% of the median (aim <= 40 %%)" % (min(ends), max(ends)), max(ends) <= 40)
    loops = {}
    for r in results:
        if r["kind"] == "it" and any(x["song"] == r["song"].replace(".it", ".pt3") for x in results):
            continue  # a song in both lists has one section A
        loops.setdefault(r["loop"], []).append(r["song"])
    most = max(loops.values(), key=len)
    aim("A sections on one chord loop: at most %d (%s; aim <= 5)" % (len(most), " ".join(most)), len(most) <= 5)
    lengths = {}
    for r in results:
        lengths.setdefault(r["length_text"], set()).add(r["song"].rsplit(".", 1)[0])
    same = {k: v for k, v in lengths.items() if len(v) > 1}
    aim("songs of the same length: %s" % (same or "none"), not same)
    lufs = [r["lufs"] for r in results]
    aim("loudness: %.2f to %.2f LUFS, spread %.2f LU (aim <= 2)" % (min(lufs), max(lufs), max(lufs) - min(lufs)), max(lufs) - min(lufs) <= 2)
    aim("peak: %d (no clipping below 32767)" % max(r["peak"] for r in results), max(r["peak"] for r in results) < 32767)
    aim("largest offset: %.4f of full scale (aim < 0.005)" % max(r["dc"] for r in results), max(r["dc"] for r in results) < 0.005)
    aim("bass below 150 Hz, L-R against L+R: at most %.1f dB (aim <= -12)" % max(r["bass_side"] for r in results),
        max(r["bass_side"] for r in results) <= -12)
    seconds = sorted(int(r["seconds"]) for r in results)
    print("  lengths: %d to %d s" % (seconds[0], seconds[-1]))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
