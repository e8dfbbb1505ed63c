#!/usr/bin/env python3
"""The tables of one scripts/cpu-cost.sh run, from its results file.

Each line of the file: clip, program, run, CPU (share of one core, all threads), the X
server's CPU over the same time, peak resident memory (MiB), the shown and the decoded frame
rate and the decoder's threads ("-" where the program reports none).
"""

import statistics
import sys
from collections import defaultdict

STUDENT_FULL = "student full screen"
STUDENT_WINDOW = "student window"
FLOOR = "ffmpeg paced, student's threads"


def spread(values, form="{:.2f}"):
    """min / median / max, or "-" when nothing was measured."""
    if not values:
        return "-"
    return " / ".join(form.format(v) for v in (min(values), statistics.median(values), max(values)))


def number(text):
    return None if text == "-" else float(text)


def read(path):
    runs = defaultdict(list)  # (clip, program) -> [(cpu, x, hwm, shown, decoded, threads)]
    clips, programs = [], []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            clip, program, _run, *figures = line.rstrip("\n").split("\t")
            if clip not in clips:
                clips.append(clip)
            if program not in programs:
                programs.append(program)
            runs[clip, program].append([number(f) for f in figures])
    return clips, programs, runs


def column(runs, index):
    return [run[index] for run in runs if run[index] is not None]


def table(rows):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for index, row in enumerate(rows):
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        if index == 0:
            print("  ".join("-" * width for width in widths))


def median_of(runs, clip, program, index=0):
    values = column(runs.get((clip, program), []), index)
    return statistics.median(values) if values else None


def main():
    clips, programs, runs = read(sys.argv[1])
    if not clips:
        print("no run was measured")
        return 1

    print("\nMedian CPU in cores, all threads (+ the X server's share over the same time):")
    rows = [["clip", *programs, "window / full screen", "full screen / paced floor"]]
    for clip in clips:
        row = [clip]
        for program in programs:
            cpu, x = median_of(runs, clip, program, 0), median_of(runs, clip, program, 1)
            row.append("-" if cpu is None else f"{cpu:.2f} (+X {cpu + x:.2f})")
        full, window = median_of(runs, clip, STUDENT_FULL), median_of(runs, clip, STUDENT_WINDOW)
        floor = median_of(runs, clip, FLOOR)
        row.append(f"{window / full:.2f}" if full and window is not None else "-")
        row.append(f"{full / floor:.2f}" if full is not None and floor else "-")
        rows.append(row)
    table(rows)

    print("\nEach program, min / median / max of its runs:")
    rows = [["clip", "program", "CPU cores", "X server cores", "shown fps", "decoded fps",
             "peak MiB", "decoder threads"]]
    for clip in clips:
        for program in programs:
            measured = runs.get((clip, program))
            if not measured:
                continue
            rows.append([clip, program, spread(column(measured, 0)), spread(column(measured, 1)),
                         spread(column(measured, 3), "{:.1f}"), spread(column(measured, 4), "{:.1f}"),
                         spread(column(measured, 2), "{:.0f}"), spread(column(measured, 5), "{:.0f}")])
    table(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
