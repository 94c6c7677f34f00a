#!/usr/bin/env python3
"""Prints where a build's time went, from the folder of a build made by
tools/dev buildtime: Ninja's log gives the wall-clock time of each step,
record.py's log the CPU time of each compile and link.

    report.py <source folder> <build folder> <start> <configured> <built> <jobs>

(the three times in seconds since the epoch)

CPU seconds are the figure to compare between two builds on a shared
machine; wall-clock times stretch with the machine's load.
"""
import collections
import os
import re
import sys

LIBRARIES = ["core", "formats", "imaging", "text", "ui", "platform", "gpu", "media",
             "slides", "project", "engine", "encoder", "controls"]


def read_ninja_log(build):
    """Output path (relative to the build folder) -> wall seconds of its last run."""
    steps = {}
    with open(os.path.join(build, ".ninja_log")) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, output, _ = line.rstrip("\n").split("\t")
            steps[output] = (int(end) - int(start)) / 1000.0
    return steps


def read_cpu_log(build):
    cpu = {}
    path = os.path.join(build, "buildtime-cpu.log")
    if os.path.exists(path):
        with open(path) as log:
            for line in log:
                seconds, output = line.rstrip("\n").split("\t", 1)
                cpu[os.path.relpath(output, build)] = float(seconds)
    return cpu


def target_of(output):
    """(target, kind): kind is "compile" for an object, "link" otherwise."""
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    if m:
        return m.group(1), "compile"
    name = os.path.basename(output)
    m = re.fullmatch(r"lib(.+)\.(a|so)", name)
    return (m.group(1) if m else name), "link"


def group_of(target):
    if target in LIBRARIES:
        return "library"
    if target.endswith("_tests"):
        return "tests"
    if target.endswith("_bench"):
        return "bench"
    if target in ("tamrel_test_main", "gl_test_kit", "media_test_kit", "fakeplatform",
                  "projectfiles") or target.startswith("fake_avutil"):
        return "test kits"
    return "tools and program"


def lines_below(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            if name.endswith((".cpp", ".h", ".inc")):
                with open(os.path.join(root, name), errors="replace") as f:
                    total += sum(1 for _ in f)
    return total


def unit_name(output):
    m = re.search(r"CMakeFiles/[^/]+\.dir/(.+)\.o$", output)
    return m.group(1) if m else output


def main():
    source, build = sys.argv[1], sys.argv[2]
    start, configured, built = (float(t) for t in sys.argv[3:6])
    configure, wall, jobs = configured - start, built - configured, sys.argv[6]
    steps = read_ninja_log(build)
    cpu = read_cpu_log(build)

    per_target = collections.defaultdict(lambda: {"units": 0, "compile": 0.0, "link": 0.0,
                                                  "compile_wall": 0.0, "link_wall": 0.0})
    for output, seconds in steps.items():
        target, kind = target_of(output)
        # Custom commands (shaders, bundles, stamps) run outside the launcher.
        if kind == "link" and output not in cpu:
            continue
        row = per_target[target]
        row[kind] += cpu.get(output, 0.0)
        row[kind + "_wall"] += seconds
        if kind == "compile":
            row["units"] += 1

    total_cpu = sum(cpu.values())
    compile_cpu = sum(r["compile"] for r in per_target.values())
    link_cpu = sum(r["link"] for r in per_target.values())
    print(f"Build of {build} with {jobs} jobs")
    print(f"  configure       {configure:8.1f} s (wall clock)")
    print(f"  build           {wall:8.1f} s  ({wall / 60:.1f} min, wall clock)")
    print(f"  CPU, all steps  {total_cpu:8.1f} s  ({total_cpu / 60:.1f} min)")
    print(f"  CPU, compiles   {compile_cpu:8.1f} s")
    print(f"  CPU, links      {link_cpu:8.1f} s")
    print()

    print("Per library (CPU seconds; product lines of .h/.cpp; tests and benchmarks of the library)")
    print(f"  {'library':10} {'kLOC':>6} {'units':>5} {'compile':>8} {'s/kLOC':>7} {'archive':>7}"
          f" | {'test kLOC':>9} {'units':>5} {'compile':>8} {'link':>6} | {'bench':>6} {'link':>6}")
    for lib in LIBRARIES:
        lines = lines_below(os.path.join(source, lib)) / 1000.0
        test_lines = lines_below(os.path.join(source, "tests", lib)) / 1000.0
        r, t, b = per_target.get(lib), per_target.get(lib + "_tests"), per_target.get(lib + "_bench")
        if not r:
            continue
        per_kloc = r["compile"] / lines if lines else 0.0
        t = t or {"units": 0, "compile": 0.0, "link": 0.0}
        b = b or {"units": 0, "compile": 0.0, "link": 0.0}
        print(f"  {lib:10} {lines:6.1f} {r['units']:5d} {r['compile']:8.1f} {per_kloc:7.2f} {r['link']:7.1f}"
              f" | {test_lines:9.1f} {t['units']:5d} {t['compile']:8.1f} {t['link']:6.1f}"
              f" | {b['compile']:6.1f} {b['link']:6.1f}")
    print()

    print("Per group (CPU seconds)")
    groups = collections.defaultdict(lambda: [0.0, 0.0])
    for target, r in per_target.items():
        groups[group_of(target)][0] += r["compile"]
        groups[group_of(target)][1] += r["link"]
    for name in ("library", "tests", "test kits", "bench", "tools and program"):
        c, l = groups.get(name, [0.0, 0.0])
        print(f"  {name:18} compile {c:8.1f}  link {l:7.1f}")
    print()

    print("Other targets (CPU seconds)")
    for target in sorted(per_target):
        if group_of(target) in ("test kits", "tools and program"):
            r = per_target[target]
            print(f"  {target:28} units {r['units']:3d}  compile {r['compile']:7.1f}  link {r['link']:6.1f}")
    print()

    print("Links (CPU seconds, wall seconds)")
    links = sorted(((s, o) for o, s in cpu.items() if target_of(o)[1] == "link"), reverse=True)
    for seconds, output in links:
        print(f"  {seconds:7.1f} {steps.get(output, 0.0):7.1f}  {output}")
    print()

    print("The 15 slowest translation units (CPU seconds, wall seconds)")
    units = sorted(((s, o) for o, s in cpu.items() if target_of(o)[1] == "compile"), reverse=True)
    for seconds, output in units[:15]:
        print(f"  {seconds:7.1f} {steps.get(output, 0.0):7.1f}  {target_of(output)[0]}: {unit_name(output)}")


if __name__ == "__main__":
    main()
