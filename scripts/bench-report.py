#!/usr/bin/env python3
"""Pairs "<Case>_VL" with "<Case>_<Peer>" in Google Benchmark JSON files and
prints a Markdown table: our time, the peer's time and peer/ours (above 1
means we are faster), with the goal set for the pair where there is one.

    bench-report.py [--markdown FILE --machine FILE [--limits FILE]] RESULT.json...

With --markdown the table is also written to FILE as a report, headed by the
machine description in the --machine file (key: value lines written by
scripts/run-bench.sh) and followed by the --limits file, which explains the
goals that are known to be out of reach and why."""
import argparse
import datetime
import json
import re
import sys

# Goals: (case pattern, peer, least peer/ours ratio). All figures are times,
# so a ratio of 2 means we take half the peer's time.
GOALS = [
    # Byte arrays, variants and text against Qt: parity at least. Unreserved
    # appends copy every time by rule and are measured for the record only.
    (r"ByteArrayAppendUnreserved$", "Qt", None),
    (r"(ByteArray|Variant)\w*$", "Qt", 1.0),
    (r"(Utf8RoundTrip|Utf8ToUtf16|Utf16ToUtf8|Crc16)_?1M$", "Qt", 1.0),
    # Messages against Qt: twice the throughput, lower latency.
    (r"CrossThreadLatency$", "Qt", 1.0),
    # Under load (busy threads beside the pair): at least Qt's figures; the
    # percentile table below holds the 99th percentile and mean to the same.
    (r"CrossThread(Latency|Post)Loaded$", "Qt", 1.0),
    (r"(PostDispatchSameThread|CrossThreadPost|Emit10Receivers)$", "Qt", 2.0),
    # Timers against Qt's coarse timers: lateness within Qt's, half the CPU.
    (r"Timer(Obj)?CpuPerSec100k$", "Qt", 2.0),
    (r"TimerError(P50|P99)$", "Qt", 1.0),
    # Hashes at least 0.9 of OpenSSL, Base64 parity.
    (r"(Md5|Sha1|Sha256|HmacSha1)_\w+$", "OpenSSL", 0.9),
    (r"Base64(Encode|Decode)1M$", "OpenSSL", 1.0),
    # JsonToVariant: at most twice a bare RapidJSON parse, faster than Qt.
    (r"JsonToVariant1M$", "RapidJSON", 0.5),
    (r"JsonToVariant1M$", "Qt", 1.0),
    # Data stream parity with Qt; the scrambled file at least 0.8 of plain.
    (r"(BM_)?DataStream(Write|Read)1M$", "Qt", 1.0),
    (r"(BM_)?Crypt(Write|Read)256M$", "PlainFile", 0.8),
    # zlib wrappers: at most 5% over direct zlib calls.
    (r"Zlib(File)?(Compress|Uncompress)64M$", "Zlib", 1 / 1.05),
    # HTTP: a request 0.9 of plain libcurl, the manager 0.8 of a plain multi
    # loop (also from a worker thread) and 1.5 times Qt; the process's CPU per
    # request at most 1.2 times the multi loop's.
    (r"HttpGet1K$", "Curl", 0.9),
    # The transport thread's road (an owner without a loop of the library),
    # beside the plain loop under the same busy threads: for the record.
    (r"HttpGet1KTransportThread$", "Curl", None),
    (r"\w*Http\w*$", "Curl", 0.8),
    (r"HttpMgr\w*Cpu$", "CurlMulti", 1 / 1.2),
    (r"HttpMgr\w*$", "CurlMulti", 0.8),
    (r"HttpMgr\w*$", "Qt", 1.5),
]


def goal_for(case, peer):
    base = case.split("/")[0]
    for pattern, goal_peer, ratio in GOALS:
        if goal_peer == peer and re.match(pattern, base):
            return ratio
    return None


def load(paths):
    rows = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"]
            m = re.match(r"^(\w+?)_([A-Za-z0-9]+)((?:/.*)?)$", name)
            if not m:
                continue
            # Run options in the name ("/real_time", "/iterations:1") say
            # nothing about the case.
            args = [a for a in m.group(3).split("/") if a and not re.match(r"^(real_time|manual_time|iterations:\d+|min_time:.*)$", a)]
            case = "/".join([m.group(1)] + args)
            # Of several repetitions the fastest counts: on a shared machine
            # the others mostly measure the neighbours.
            best = rows.setdefault(case, {}).get(m.group(2))
            if best is None or b["real_time"] < best["real_time"]:
                rows[case][m.group(2)] = b
    return rows


def fmt_time(b):
    t, unit = b["real_time"], b["time_unit"]
    return f"{t:.1f} {unit}"


def table(rows):
    """The table lines and the rows that miss their goal."""
    lines = [
        "| case | ours | anchor | anchor's time | anchor/ours | goal | met |",
        "|---|---:|---|---:|---:|---:|---|",
    ]
    missed = []
    for case in sorted(rows):
        entry = rows[case]
        ours = entry.get("VL")
        if not ours:
            continue
        peers = sorted(p for p in entry if p != "VL") or [None]
        for peer in peers:
            if peer is None:
                lines.append(f"| {case} | {fmt_time(ours)} | - | - | - | - | - |")
                continue
            theirs = entry[peer]
            ratio = theirs["real_time"] / ours["real_time"] if ours["real_time"] else float("nan")
            goal = goal_for(case, peer)
            if goal is None:
                goal_text, met = "-", "-"
            else:
                goal_text = f"≥ {goal:.2f}"
                met = "yes" if ratio >= goal else "**no**"
                if ratio < goal:
                    missed.append((case, peer, ratio, goal))
            lines.append(
                f"| {case} | {fmt_time(ours)} | {peer} | {fmt_time(theirs)} | {ratio:.2f} | {goal_text} | {met} |"
            )
    return lines, missed


# Counters of the cases that record one time per sample (post to handler, or
# a whole batch): their percentiles, ours beside the peer's.
PERCENTILES = (("median_ns", "p50"), ("p99_ns", "p99"), ("mean_ns", "mean"))


def percentile_table(rows):
    """Lines of the percentile table and the rows whose p99 or mean misses."""
    lines = [
        "| case | anchor | ours p50 / p99 / mean | anchor's p50 / p99 / mean | p99 anchor/ours | mean anchor/ours | met |",
        "|---|---|---:|---:|---:|---:|---|",
    ]
    missed = []
    any_row = False
    for case in sorted(rows):
        ours = rows[case].get("VL")
        if not ours or "p99_ns" not in ours:
            continue
        for peer in sorted(p for p in rows[case] if p != "VL"):
            theirs = rows[case][peer]
            if "p99_ns" not in theirs:
                continue
            any_row = True
            fmt = lambda b: " / ".join(f"{b[k] / 1000:.1f}" for k, _ in PERCENTILES) + " µs"
            r99 = theirs["p99_ns"] / ours["p99_ns"] if ours["p99_ns"] else float("nan")
            rmean = theirs["mean_ns"] / ours["mean_ns"] if ours.get("mean_ns") else float("nan")
            # At every load: a 99th percentile and a mean no worse than the peer's.
            goal = 1.0 if goal_for(case, peer) is not None else None
            met = "-" if goal is None else ("yes" if r99 >= goal and rmean >= goal else "**no**")
            if goal is not None and met != "yes":
                missed.append((case + " (p99, mean)", peer, min(r99, rmean), goal))
            lines.append(f"| {case} | {peer} | {fmt(ours)} | {fmt(theirs)} | {r99:.2f} | {rmean:.2f} | {met} |")
    return (lines if any_row else []), missed


def read_machine(path):
    info = {}
    if path:
        with open(path) as f:
            for line in f:
                key, sep, value = line.partition(":")
                if sep:
                    info[key.strip()] = value.strip()
    return info


def write_markdown(path, lines, missed, machine, limits, plines=()):
    out = ["# Performance", ""]
    out.append("Written by `make bench` (scripts/run-bench.sh and scripts/bench-report.py) from one run in which")
    out.append("every case and its anchor ran side by side in the same program. Times are wall-clock per")
    out.append("iteration, the fastest of the repetitions (run in random interleaved order, so that a change")
    out.append("of load hits a case and its anchor alike); *anchor/ours* above 1 means we are faster. *goal* is")
    out.append("the least ratio the case was built for. Short runs on a shared machine: expect noise, most of")
    out.append("all when the load average exceeds the number of cores.")
    out.append("")
    out.append("## Machine")
    out.append("")
    for key in ("CPU", "Cores", "Load average at start", "Memory", "Kernel", "Compiler", "Build type",
                "Minimum time per case", "Repetitions", "Date"):
        if key in machine:
            out.append(f"- {key}: {machine[key]}")
    out.append("")
    out.append("## Results")
    out.append("")
    out.extend(lines)
    out.append("")
    if plines:
        out.append("## Latency percentiles")
        out.append("")
        out.append("Cross-thread cases: one figure per message (post to handler) or per batch of 1000 posts; ")
        out.append("/1 and /2 run one and two busy threads per core beside the pair. The repetition with the ")
        out.append("fastest repetition counts, as in the table above.")
        out.append("")
        out.extend(plines)
        out.append("")
    out.append("## Cases that missed their goal")
    out.append("")
    if missed:
        for case, peer, ratio, goal in missed:
            out.append(f"- {case} against {peer}: {ratio:.2f}, goal {goal:.2f}")
    else:
        out.append("None.")
    out.append("")
    if limits:
        with open(limits) as f:
            out.append(f.read().rstrip("\n"))
        out.append("")
    with open(path, "w") as f:
        f.write("\n".join(out))


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--markdown")
    ap.add_argument("--machine")
    ap.add_argument("--limits")
    ap.add_argument("results", nargs="+")
    args = ap.parse_args(argv)
    rows = load(args.results)
    lines, missed = table(rows)
    plines, pmissed = percentile_table(rows)
    missed += pmissed
    print("\n".join(lines))
    if plines:
        print()
        print("\n".join(plines))
    if missed:
        print("\nMissed goals:")
        for case, peer, ratio, goal in missed:
            print(f"  {case} against {peer}: {ratio:.2f} (goal {goal:.2f})")
    if args.markdown:
        machine = read_machine(args.machine)
        machine.setdefault("Date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"))
        write_markdown(args.markdown, lines, missed, machine, args.limits, plines)


if __name__ == "__main__":
    main(sys.argv[1:])
