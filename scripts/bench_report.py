#!/usr/bin/env python3
"""Writes docs/PERFORMANCE.md and the throughput plot from one benchmark run.

Reads Google Benchmark's JSON output, pairs every "<pair>/nox" run with each
"<pair>/<peer>" run, describes the machine, and has bench_plot draw the HTTP
throughput series ("http_get_size_<bytes>/nox", ".../libcurl" and ".../socket").
"""

import argparse
import json
import os
import platform
import re
import shutil
import subprocess

from bench_plot import plot


def base_name(name):
    """The benchmark's name without suffixes such as "/min_time:0.1"."""
    parts = [p for p in name.split("/") if ":" not in p and p not in ("real_time", "manual_time")]
    return "/".join(parts)


def load_runs(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    # With repetitions the median of each benchmark stands for it; a single
    # run stands for itself.
    runs, medians = {}, {}
    for bench in data.get("benchmarks", []):
        kind = bench.get("run_type", "iteration")
        if kind == "aggregate" and bench.get("aggregate_name") != "median":
            continue
        name = base_name(bench.get("run_name", bench["name"]))
        if "/" not in name:
            continue
        pair, side = name.rsplit("/", 1)
        chosen = medians if kind == "aggregate" else runs
        chosen.setdefault(pair, {})[side] = bench
    for pair, sides in medians.items():
        runs.setdefault(pair, {}).update(sides)
    return data.get("context", {}), runs


def pair_rows(runs):
    """One row per (pair, peer), pairs in name order."""
    rows = []
    for pair in sorted(runs):
        sides = runs[pair]
        ours = sides.get("nox")
        if ours is None:
            continue
        for peer in sorted(s for s in sides if s != "nox"):
            theirs = sides[peer]
            row = {"pair": pair, "peer": peer, "ours": ours, "theirs": theirs}
            failed = [b for b in (ours, theirs) if b.get("error_occurred")]
            if failed:
                row["error"] = failed[0].get("error_message", "failed")
            elif theirs["real_time"] > 0 and theirs["cpu_time"] > 0:
                row["real_ratio"] = ours["real_time"] / theirs["real_time"]
                row["cpu_ratio"] = ours["cpu_time"] / theirs["cpu_time"]
            rows.append(row)
    return rows


def throughput_series(runs):
    """[(bytes, ours MB/s, libcurl MB/s, socket MB/s or None)] of the
    http_get_size_<bytes> pairs; the socket side is the minimal client."""

    def rate(side):
        if not side or side.get("error_occurred") or "bytes_per_second" not in side:
            return None
        return side["bytes_per_second"] / 1e6

    series = []
    for pair, sides in runs.items():
        match = re.fullmatch(r"http_get_size_(\d+)", pair)
        if not match:
            continue
        ours, theirs = rate(sides.get("nox")), rate(sides.get("libcurl"))
        if ours is None or theirs is None:
            continue
        series.append((int(match.group(1)), ours, theirs, rate(sides.get("socket"))))
    return sorted(series)


# ---------------------------------------------------------------- machine


def run_text(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=20)
    except (OSError, subprocess.SubprocessError):
        return ""
    return (done.stdout + done.stderr).strip()


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def package_version(package):
    return run_text(["dpkg-query", "-W", "-f", "${Version}", package])


def cmake_cache_value(build_dir, key):
    for line in read_text(os.path.join(build_dir, "CMakeCache.txt")).splitlines():
        if line.startswith(key + ":"):
            return line.split("=", 1)[1]
    return ""


def machine(context, build_dir):
    cpuinfo = read_text("/proc/cpuinfo")
    model = re.search(r"^model name\s*:\s*(.+)$", cpuinfo, re.M)
    memory = re.search(r"^MemTotal:\s*(\d+) kB", read_text("/proc/meminfo"), re.M)
    compiler = cmake_cache_value(build_dir, "CMAKE_CXX_COMPILER") or "c++"
    # "c++" is an alternatives link; name the compiler it leads to.
    compiler_name = os.path.basename(os.path.realpath(shutil.which(compiler) or compiler))
    nginx = re.search(r"nginx/(\S+)", run_text(["nginx", "-v"]) or run_text(["/usr/sbin/nginx", "-v"]))
    curl = run_text(["curl-config", "--version"])
    openssl = run_text(["openssl", "version"])
    glibc = run_text(["getconf", "GNU_LIBC_VERSION"])
    items = [
        ("CPU", "%s, %d logical CPUs" % (model.group(1) if model else platform.processor() or "?",
                                       os.cpu_count() or 0)),
        ("Memory", "%.1f GiB" % (int(memory.group(1)) / 1024 / 1024) if memory else "?"),
        ("Kernel", "%s %s" % (platform.system(), platform.release())),
        ("Debian", read_text("/etc/debian_version").strip() or "?"),
        ("Compiler", re.sub(r"^\S+", compiler_name,
                            (run_text([compiler, "--version"]) or compiler).splitlines()[0])),
        ("Build", "CMake Release (%s)" % (cmake_cache_value(build_dir, "CMAKE_CXX_FLAGS_RELEASE") or "-O3")),
        ("libcurl", curl.replace("libcurl ", "") or package_version("libcurl4-openssl-dev") or "?"),
        ("zlib", package_version("zlib1g") or "?"),
        ("OpenSSL", openssl.replace("OpenSSL ", "").split(" (Library")[0] or "?"),
        ("nginx", nginx.group(1) if nginx else "?"),
        ("glibc", glibc.replace("glibc ", "") or "?"),
        ("Google Benchmark", package_version("libbenchmark-dev") or "?"),
    ]
    if context.get("load_avg"):
        items.append(("Load at start", " ".join("%.2f" % v for v in context["load_avg"])))
    return items


# ---------------------------------------------------------------- markdown


def time_text(bench):
    value, unit = bench["real_time"], bench.get("time_unit", "ns").replace("us", "µs")
    if value >= 100:
        return "{:,.0f} {}".format(value, unit)
    return "%.*f %s" % (1 if value >= 10 else 2, value, unit)


def markdown(args, rows, series, machine_items, notes, plot_name):
    out = []
    out.append("# Performance")
    out.append("")
    out.append(
        "Every benchmark pairs one of our functions (`<pair>/nox`) with a peer that "
        "does the same work (`<pair>/<peer>`): the C++ standard library for the "
        "toolkit's containers and strings, the system calls for the page cache and "
        "sockets, zlib for CRC-32, libcurl for the HTTP client against a loopback "
        "nginx. Both sides of a pair run in the same process, in the same run."
    )
    out.append("")
    out.append("## How this was made")
    out.append("")
    out.append("Generated by `%s` on %s; the benchmark suite ran for %d s (one run of "
               "the suite: every benchmark %s, `--benchmark_min_time=%s` unless a benchmark "
               "sets its own: the HTTP pairs run 1 s per side, the size series 0.5 s, the "
               "page cache pairs 0.1 s)."
               % (args.command, args.started, args.seconds,
                  "once" if args.repetitions <= 1 else
                  "%d times in random order, the median of each shown" % args.repetitions,
                  args.min_time))
    out.append("The benchmark program fixes glibc's mmap and trim thresholds at start, so "
               "freed memory stays in the heap for both sides of every pair whatever ran "
               "before.")
    out.append("The tables and the plot below are rewritten on every run; the section "
               "\"Profiled\" comes from `%s`." % args.notes)
    out.append("")
    out.append("## Machine")
    out.append("")
    out.append("| | |")
    out.append("|---|---|")
    for key, value in machine_items:
        out.append("| %s | %s |" % (key, value))
    out.append("")
    out.append("The machine is a shared virtual machine: other work may run beside the "
               "benchmarks, so times, and to a lesser degree the ratios, move from run to "
               "run (by up to half in our runs); the load figures above hint at how busy "
               "it was.")
    out.append("")
    out.append("## Pairs")
    out.append("")
    out.append("| pair | peer | ours | peer | real ratio | CPU ratio |")
    out.append("|---|---|--:|--:|--:|--:|")
    for row in rows:
        if "error" in row:
            out.append("| %s | %s | | | failed: %s | |" % (row["pair"], row["peer"], row["error"]))
        elif "real_ratio" in row:
            out.append("| %s | %s | %s | %s | %.2f | %.2f |" % (
                row["pair"], row["peer"], time_text(row["ours"]), time_text(row["theirs"]),
                row["real_ratio"], row["cpu_ratio"]))
    out.append("")
    out.append("How to read it: the times are wall-clock time per iteration (one iteration "
               "is the whole batch the name describes, e.g. 10,000 appends or one HTTP GET). "
               "Ratio = ours / peer: below 1 ours is faster, above 1 slower (2.00 = twice the "
               "time). The CPU ratio counts this process only; for the HTTP pairs the real "
               "ratio is the one that matters, as it includes waiting on the server and the "
               "kernel.")
    out.append("")
    worst = [r for r in rows if "real_ratio" in r]
    if worst:
        worst.sort(key=lambda r: r["real_ratio"], reverse=True)
        out.append("Slowest relative to the peer: " + ", ".join(
            "`%s` %.2f" % (r["pair"], r["real_ratio"]) for r in worst[:3]) + ".")
        out.append("")
    out.append("## HTTP throughput by body size")
    out.append("")
    if series:
        out.append("![HTTP GET throughput against body size](%s)" % plot_name)
        out.append("")
        out.append("One GET per iteration over a fresh loopback connection, identity-coded "
                   "body, HTTP/1.1 with `Connection: close` on both sides; MB/s = 10^6 body "
                   "bytes per second of wall-clock time.")
        out.append("")
        out.append("| body bytes | ours MB/s | libcurl MB/s | socket client MB/s "
                   "| ours / libcurl time | ours / socket client time |")
        out.append("|--:|--:|--:|--:|--:|--:|")
        for size, ours, theirs, socket in series:
            out.append("| %d | %.1f | %.1f | %s | %.2f | %s |" % (
                size, ours, theirs, "%.1f" % socket if socket else "-", theirs / ours,
                "%.2f" % (socket / ours) if socket else "-"))
        out.append("")
    else:
        out.append("No throughput series in this run (nginx missing or filtered out).")
        out.append("")
    if notes.strip():
        out.append(notes.strip())
        out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--results", required=True, help="Google Benchmark JSON output")
    parser.add_argument("--build-dir", default="build-bench")
    parser.add_argument("--command", default="scripts/bench --report")
    parser.add_argument("--started", default="")
    parser.add_argument("--seconds", type=int, default=0)
    parser.add_argument("--min-time", default="0.5", help="the run's --benchmark_min_time")
    parser.add_argument("--repetitions", type=int, default=1,
                        help="the run's --benchmark_repetitions")
    parser.add_argument("--notes", default="bench/perf_notes.md",
                        help="hand-written section appended to the report")
    parser.add_argument("--markdown", default="docs/PERFORMANCE.md")
    parser.add_argument("--plot", default="docs/perf-throughput.png")
    args = parser.parse_args()

    context, runs = load_runs(args.results)
    rows = pair_rows(runs)
    series = throughput_series(runs)
    if series:
        plot(series, args.plot)
    plot_name = os.path.relpath(args.plot, os.path.dirname(os.path.abspath(args.markdown)))
    text = markdown(args, rows, series, machine(context, args.build_dir),
                    read_text(args.notes), plot_name)
    # Sections other benchmarks write between their own markers (for example
    # scripts/bench_articles) are kept.
    old = read_text(args.markdown)
    begin, end = "<!-- article-extraction:begin -->", "<!-- article-extraction:end -->"
    if begin in old and end in old:
        text = text.rstrip("\n") + "\n\n" + old[old.index(begin):old.index(end) + len(end)] + "\n"
    with open(args.markdown, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote %s (%d pairs)%s" % (args.markdown, len(rows),
                                     " and " + args.plot if series else ""))


if __name__ == "__main__":
    main()
