#!/usr/bin/python3
"""Draws one-way latency percentiles against message rate, for the program and the floor.

    bench/plot.py bench/results/results.json docs/performance-latency.png

Uses Debian's python3-matplotlib (scripts/install-bench-deps.sh installs it).
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        results = json.load(f)
    latency = results["lan"]["latency"]
    fig, ax = plt.subplots(figsize=(8, 5), dpi=100)
    colours = {"verdalo": "#1f77b4", "floor": "#7f7f7f"}
    styles = {"p50_us": ("-", "o", "p50"), "p99_us": ("--", "s", "p99"), "p999_us": (":", "^", "p99.9")}
    for who, label in (("verdalo", "verdalo"), ("floor", "floor (bare Beast receiver)")):
        rows = sorted((r for r in latency if r["target"] == who), key=lambda r: r["rate"])
        rates = [r["rate"] for r in rows]
        for key, (line, marker, name) in styles.items():
            ax.plot(rates, [r[key] for r in rows], line, marker=marker, color=colours[who],
                    label=f"{label} {name}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    rates = sorted({r["rate"] for r in latency})
    ax.set_xticks(rates)
    ax.set_xticklabels([str(r) for r in rates])
    ax.set_xlabel("messages per second (one connection, paced)")
    ax.set_ylabel("one-way latency, µs (message written → record injected)")
    ax.set_title("Loopback latency of a \"move\": verdalo against the floor of its stack")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(dst)


if __name__ == "__main__":
    main()
