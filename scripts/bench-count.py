#!/usr/bin/env python3
"""Counts, under callgrind, what the SDK's path and the bare library spend per request or per load.

Usage: scripts/bench-count.py BUILD_DIR [JOBS] [ROW_PATTERN]   (ROW_PATTERN: a regular expression on the row names)

Wall times on a shared machine swing as wide as the goals' margins; instructions and malloc calls do not. Each row
runs twice per side with a fixed iteration count (N1 and N2); the difference between the two runs, divided by the
units the added iterations did, is the cost per unit with the program's start-up (the loopback services, the SDK's
start, the first connection) cancelled out. Every thread of the benchmark process is counted; the services run in
child processes, whose counts are left out. How often a thread wakes to find its socket not yet ready depends on
the machine's load, and only ever adds work: each run is made several times and the least count is kept.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

# (row, program, sdk benchmark, bare benchmark, side-by-side, units per iteration, N1, N2). A side-by-side
# benchmark times both sides in one loop and runs one of them under QOR_BENCH_SIDE.
ROWS = [
    ("transport single send", "qor_bench_HttpTransportBench", "BM_TransportSend", "BM_BareCurlEasy", False, 1, 20, 220),
    ("transport batch of 32", "qor_bench_HttpTransportBench", "BM_TransportConcurrentBatch",
     "BM_BareCurlConcurrentBatch", False, 32, 4, 20),
    ("TrackingOneURL", "qor_bench_TrackingBench", "BM_TrackingOneURL", "BM_TrackingOneURL", True, 1, 20, 220),
    ("ConcurrentLoads/1", "qor_bench_SdkLoadBench", "BM_ConcurrentLoads/1", "BM_ConcurrentLoads/1", True, 1, 4, 20),
    ("ConcurrentLoads/20", "qor_bench_SdkLoadBench", "BM_ConcurrentLoads/20", "BM_ConcurrentLoads/20", True, 20, 1,
     5),
]
# The transport's rows wait on the loopback service most and so vary most with the machine's load; their runs are
# short, so they are made more often.
REPEATS = {"transport single send": 8, "transport batch of 32": 8}

# The allocator's entry points whose calls are counted (operator new and the C libraries' wrappers end in malloc).
MALLOC = "malloc"
DEFAULT_REPEATS = 4


def parse(path):
    """Answers (instructions, malloc calls) of one uncompressed callgrind output file."""
    total = 0
    mallocs = 0
    called = None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("cfn="):
                called = line[4:].strip().split("'")[0]
            elif line.startswith("calls="):
                if called == MALLOC:
                    mallocs += int(line.split()[0][6:])
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
    return total, mallocs


def run(build, program, benchmark, side, iterations, repeat, work):
    """Runs one benchmark under callgrind; answers (instructions, malloc calls, the benchmark's counters)."""
    tag = f"{program}-{benchmark.replace('/', '_')}-{side}-{iterations}-{repeat}"
    out = os.path.join(work, tag + ".cg")
    report = os.path.join(work, tag + ".json")
    env = dict(os.environ, QOR_BENCH_ITERATIONS=str(iterations), QOR_BENCH_SIDE=side)
    # The same fixed allocator thresholds as `make bench`, so that a run's blocks come from the same places.
    env.setdefault("MALLOC_MMAP_THRESHOLD_", "8388608")
    env.setdefault("MALLOC_TRIM_THRESHOLD_", "67108864")
    command = [
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out + ".%p", "--compress-strings=no",
        "--compress-pos=no", "--dump-line=no",
        os.path.join(build, program), f"--benchmark_filter=^counted/{benchmark}/", "--benchmark_repetitions=1",
        "--benchmark_enable_random_interleaving=false", "--benchmark_out=" + report, "--benchmark_out_format=json",
    ]
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    _, errors = process.communicate()
    mine = f"{out}.{process.pid}"
    if process.returncode != 0 or not os.path.exists(mine):
        raise RuntimeError(f"{tag}: callgrind run failed ({process.returncode}):\n{errors[-2000:]}")
    with open(report) as f:
        runs = json.load(f).get("benchmarks", [])
    if not runs or any(r.get("error_occurred") for r in runs):
        raise RuntimeError(f"{tag}: the benchmark did not measure: {runs}")
    instructions, mallocs = parse(mine)
    return instructions, mallocs, runs[0]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    rows = [r for r in ROWS if re.search(sys.argv[3], r[0])] if len(sys.argv) > 3 else ROWS
    with tempfile.TemporaryDirectory(prefix="bench-count-") as work:
        tasks = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for row, program, sdk, bare, sideBySide, _, n1, n2 in rows:
                for side, benchmark in (("sdk", sdk), ("bare", bare)):
                    for n in (n1, n2):
                        env_side = side if sideBySide else "both"
                        tasks[(row, side, n)] = [
                            pool.submit(run, build, program, benchmark, env_side, n, repeat, work)
                            for repeat in range(REPEATS.get(row, DEFAULT_REPEATS))
                        ]
            results = {key: min((t.result() for t in runs), key=lambda r: r[0]) for key, runs in tasks.items()}

    print(f"{'row':<24} {'side':<5} {'instr/unit':>12} {'malloc/unit':>12} {'heap KiB/unit':>14} {'xfree/unit':>11}")
    ratios = []
    for row, _, _, _, _, units, n1, n2 in rows:
        per = {}
        for side in ("sdk", "bare"):
            i1, m1, _ = results[(row, side, n1)]
            i2, m2, counters = results[(row, side, n2)]
            added = (n2 - n1) * units
            prefix = "" if side == "sdk" else "bare_"
            heap = counters.get(prefix + "heap_kib_per_load")
            crossFrees = counters.get(prefix + "cross_thread_frees_per_load")
            per[side] = ((i2 - i1) / added, (m2 - m1) / added, heap)
            heapText = f"{heap:14.1f}" if heap is not None else f"{'':>14}"
            crossText = f"{crossFrees:11.1f}" if crossFrees is not None else f"{'':>11}"
            print(f"{row:<24} {side:<5} {per[side][0]:12.0f} {per[side][1]:12.1f} {heapText} {crossText}")
        ratios.append((row, per))
    print()
    print(f"{'row':<24} {'instr ratio':>12} {'malloc ratio':>13} {'malloc diff':>12}")
    for row, per in ratios:
        (si, sm, _), (bi, bm, _) = per["sdk"], per["bare"]
        instr = f"{si / bi:11.3f}x" if bi > 0 else f"{'n/a':>12}"
        malloc = f"{sm / bm:12.3f}x" if bm > 0 else f"{'n/a':>13}"
        print(f"{row:<24} {instr} {malloc} {sm - bm:+12.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
