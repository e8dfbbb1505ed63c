#!/usr/bin/env python3
"""The figures of one classroom run of scripts/room.sh, read from what the teacher saw.

Inputs in the run folder: teacher.log (every teacher line behind the wall-clock time it was
read), students.tsv (seat, address, interface, hardware address), cpu.txt (CPU time and
resident memory of every program, sampled twice), network.txt (what the network lost). Prints the figures; exits 0 when every
student was found, connected with its own hardware address, verified the teacher's key and
showed the stream, else 1. The timed goals (found within 10 s, 29 fps within 20 s) are
figures of this machine's speed and load, printed but not part of the exit status.
"""

import argparse
import json
import os
import statistics
import sys
from dataclasses import dataclass, field

FOUND_WITHIN = 10.0
FPS_WITHIN = 20.0
FPS_GOAL = 29.0
# A 2-second report counts 60 ± 1 pictures of a 30 fps stream by its phase alone, and its
# timer may fire a little late: a report down to this rate has lost no picture.
FPS_JITTER_FLOOR = 28.0
# DisplayedFps buckets: (lower bound, label), highest first.
FPS_BUCKETS = [(31.0, ">31"), (29.0, "29-31"), (25.0, "25-29"), (15.0, "15-25"), (0.5, "1-15"),
               (float("-inf"), "0")]


@dataclass
class Student:
    seat: int
    address: str
    interface: str
    mac: str
    found_at: float | None = None
    connected_macs: list[str] | None = None
    verified: bool = False
    showing: bool = False
    fps29_at: float | None = None
    reports: list[tuple[float, float]] = field(default_factory=list)  # (time, DisplayedFps)

    def settled_rates(self):
        """DisplayedFps of the reports after the first FPS_WITHIN seconds."""
        return [fps for at, fps in self.reports if at > FPS_WITHIN]


def read_students(path):
    students = {}
    with open(path, encoding="utf-8") as rows:
        for row in rows:
            seat, address, interface, mac = row.rstrip("\n").split("\t")
            students[address] = Student(int(seat), address, interface,
                                        mac.upper().replace(":", "-"))
    return students


def read_teacher(path, students, started):
    by_seat = {f"S{s.seat}": s for s in students.values()}
    stream_started = None
    with open(path, encoding="utf-8", errors="replace") as lines:
        for raw in lines:
            stamp, _, line = raw.rstrip("\n").partition(" ")
            try:
                at = float(stamp) - started
            except ValueError:
                continue
            if line.startswith("discovery-reply: ") and line.endswith(" verified"):
                host = line.split()[1].rsplit(":", 1)[0]
                student = students.get(host)
                if student and student.found_at is None:
                    student.found_at = at
            elif line.startswith("student-connected: "):
                words = line.split()
                student = students.get(words[2]) if len(words) > 2 else None
                if student and words[-1].startswith("macs="):
                    student.connected_macs = words[-1][len("macs="):].split(",")
            elif line.startswith("stream-started: ") and stream_started is None:
                stream_started = at
            elif line.startswith("{"):
                try:
                    report = json.loads(line)
                except json.JSONDecodeError:
                    continue
                student = by_seat.get(report.get("SeatNumber"))
                if not student:
                    continue
                fps = float(report.get("DisplayedFps", 0))
                student.reports.append((at, fps))
                student.verified |= report.get("TeacherVerified") is True
                if report.get("Locked") is True and report.get("Mode") == "fullscreen" and fps > 0:
                    student.showing = True
                if fps >= FPS_GOAL and student.fps29_at is None:
                    student.fps29_at = at
    return stream_started


def read_cpu(path):
    """{label: (wall time, {program: (cpu ticks, rss KiB or None)})}"""
    samples = {}
    label = None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.split()
            if words[0] == "sample":
                label = words[1]
                samples[label] = (float(words[2]), {})
            elif words[0] == "teacher" and len(words) == 3:
                samples[label][1]["teacher"] = (int(words[1]) + int(words[2]), None)
            elif words[0] == "student" and len(words) == 5 and words[2] != "-":
                rss = int(words[4]) if words[4].isdigit() else None
                samples[label][1][f"s{words[1]}"] = (int(words[2]) + int(words[3]), rss)
    return samples


def read_network(path):
    """{counter name: [values]}, empty when the counters could not be read."""
    try:
        with open(path, encoding="utf-8") as lines:
            return {words[0]: [int(w) for w in words[1:]]
                    for words in (line.split() for line in lines) if len(words) > 1}
    except (OSError, ValueError):
        return {}


def cpu_percent(samples, program, ticks):
    (t0, first), (t1, last) = samples["settled"], samples["end"]
    if program not in first or program not in last or t1 <= t0:
        return None
    return 100.0 * (last[program][0] - first[program][0]) / ticks / (t1 - t0)


def share(count, total):
    return f"{count}/{total}"


def seconds(value):
    return "-" if value is None else f"{value:.1f} s"


def listed(students):
    seats = sorted(s.seat for s in students)
    return "" if not seats else "   missing: " + " ".join(f"S{seat}" for seat in seats[:20]) + (
        " …" if len(seats) > 20 else "")


def main():
    arguments = argparse.ArgumentParser(description=__doc__)
    arguments.add_argument("--run", required=True)
    arguments.add_argument("--started", type=float, required=True)
    arguments.add_argument("--seconds", type=float, required=True)
    arguments.add_argument("--clock-ticks", type=int, required=True)
    arguments.add_argument("--load-before", default="-")
    options = arguments.parse_args()

    students = read_students(f"{options.run}/students.tsv")
    stream_started = read_teacher(f"{options.run}/teacher.log", students, options.started)
    samples = read_cpu(f"{options.run}/cpu.txt")
    everyone = list(students.values())
    total = len(everyone)

    found = [s for s in everyone if s.found_at is not None]
    found_in_time = [s for s in found if s.found_at <= FOUND_WITHIN]
    own_mac = [s for s in everyone if s.connected_macs and s.mac in s.connected_macs]
    verified = [s for s in everyone if s.verified]
    showing = [s for s in everyone if s.showing]
    fps_in_time = [s for s in everyone if s.fps29_at is not None and s.fps29_at <= FPS_WITHIN]
    steady = [fps for s in everyone for fps in s.settled_rates()]
    steady_at_goal = [fps for fps in steady if fps >= FPS_GOAL]
    holding = [s for s in everyone
               if s.settled_rates() and min(s.settled_rates()) >= FPS_JITTER_FLOOR]

    student_cpu = [c for c in (cpu_percent(samples, f"s{s.seat}", options.clock_ticks)
                               for s in everyone) if c is not None]
    rss = [v[1] / 1024 for k, v in samples["end"][1].items() if k != "teacher" and v[1]]
    teacher_cpu = cpu_percent(samples, "teacher", options.clock_ticks)
    network = read_network(f"{options.run}/network.txt")
    with open("/proc/loadavg", encoding="ascii") as load:
        load_average = " ".join(load.read().split()[:3])

    print()
    print(f"== room: {total} students, {options.seconds:.0f} s "
          f"(stream started at {seconds(stream_started)})")
    print(f"found by discovery within {FOUND_WITHIN:.0f} s:  {share(len(found_in_time), total)}"
          f"   (found at all {share(len(found), total)}; median "
          f"{seconds(statistics.median([s.found_at for s in found]) if found else None)}, "
          f"last {seconds(max((s.found_at for s in found), default=None))})"
          + listed([s for s in everyone if s not in found_in_time]))
    print(f"connected with its own hardware address: {share(len(own_mac), total)}"
          + listed([s for s in everyone if s not in own_mac]))
    print(f"verified the teacher's key:   {share(len(verified), total)}"
          + listed([s for s in everyone if s not in verified]))
    print(f"showing the stream, locked:   {share(len(showing), total)}"
          + listed([s for s in everyone if s not in showing]))
    print(f"≥ {FPS_GOAL:.0f} fps within {FPS_WITHIN:.0f} s:        {share(len(fps_in_time), total)}"
          f"   (last at {seconds(max((s.fps29_at for s in fps_in_time), default=None))})"
          + listed([s for s in everyone if s not in fps_in_time]))
    if steady:
        print(f"reports after {FPS_WITHIN:.0f} s at ≥ {FPS_GOAL:.0f} fps: "
              f"{share(len(steady_at_goal), len(steady))} "
              f"({100 * len(steady_at_goal) / len(steady):.1f}%)")
        print(f"never below {FPS_JITTER_FLOOR:.0f} fps after {FPS_WITHIN:.0f} s (one picture of "
              f"report jitter): {share(len(holding), total)}"
              + listed([s for s in everyone if s not in holding]))
    if steady:
        ordered = sorted(steady)
        def pct(p):
            return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]
        buckets = {label: 0 for _, label in FPS_BUCKETS}
        for fps in steady:
            buckets[next(label for low, label in FPS_BUCKETS if fps >= low)] += 1
        print(f"DisplayedFps after {FPS_WITHIN:.0f} s ({len(steady)} reports): min {ordered[0]:.1f}"
              f", p1 {pct(1):.1f}, p5 {pct(5):.1f}, median {statistics.median(ordered):.1f}"
              f", max {ordered[-1]:.1f}")
        print("  by range: " + ", ".join(f"{label}: {count}" for label, count in
                                         reversed(list(buckets.items()))))
    else:
        print(f"DisplayedFps: no reports after {FPS_WITHIN:.0f} s (a longer run has them)")
    print("teacher CPU:  " + ("-" if teacher_cpu is None else f"{teacher_cpu:.0f}% of one core"))
    if student_cpu:
        print(f"student CPU:  median {statistics.median(student_cpu):.1f}% of one core "
              f"(max {max(student_cpu):.1f}%)")
    if rss:
        print(f"student RSS:  median {statistics.median(rss):.0f} MiB (max {max(rss):.0f} MiB)")
    if network:
        sent, resent = network.get("teacher-tcp", [0, 0])
        print(f"network:      teacher TCP segments resent {resent} of {sent}, discovery replies "
              f"without room {network.get('teacher-udp-buffer-errors', ['-'])[0]}, "
              f"bridge drops {network.get('bridge-drops', ['-'])[0]}")
    print(f"load average: {options.load_before} before the run, {load_average} at its end "
          f"({os.cpu_count()} cores)")

    passed = len(found) == len(own_mac) == len(verified) == len(showing) == total
    print("result: " + ("every student found, verified and showing the stream" if passed else
                        "NOT every student found, verified and showing the stream"))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
