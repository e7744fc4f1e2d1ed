#!/usr/bin/env python3
"""Pairs "<Case>_VL" with "<Case>_<Peer>" in Google Benchmark JSON files and
prints a Markdown table: our time, the peer's time and peer/ours (above 1
means we are faster)."""
import json
import re
import sys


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
            case = m.group(1) + m.group(3)
            rows.setdefault(case, {})[m.group(2)] = b
    return rows


def fmt_time(b):
    t, unit = b["real_time"], b["time_unit"]
    return f"{t:.1f} {unit}"


def main(paths):
    rows = load(paths)
    print("| case | ours | peer | peer time | peer/ours |")
    print("|---|---|---|---|---|")
    for case in sorted(rows):
        entry = rows[case]
        ours = entry.get("VL")
        if not ours:
            continue
        peers = [p for p in entry if p != "VL"] or [None]
        for peer in peers:
            if peer is None:
                print(f"| {case} | {fmt_time(ours)} | - | - | - |")
                continue
            theirs = entry[peer]
            ratio = theirs["real_time"] / ours["real_time"] if ours["real_time"] else float("nan")
            print(f"| {case} | {fmt_time(ours)} | {peer} | {fmt_time(theirs)} | {ratio:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
