#!/usr/bin/python3
"""Draws one-way latency percentiles against message rate: the program against the floor of its
stack on the left, and, when the results have a relay run, a phone through the relay service
against a phone on the LAN channel of the same program in the same run on the right.

    bench/plot.py bench/results/results.json docs/performance-latency.png

Uses Debian's python3-matplotlib (scripts/install-bench-deps.sh installs it).
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

STYLES = {"p50_us": ("-", "o", "p50"), "p99_us": ("--", "s", "p99"), "p999_us": (":", "^", "p99.9")}


def draw(ax, latency, series, title):
    """One panel: p50, p99 and p99.9 against rate for each (target, label, colour) in series."""
    for who, label, colour in series:
        rows = sorted((r for r in latency if r["target"] == who), key=lambda r: r["rate"])
        rates = [r["rate"] for r in rows]
        for key, (line, marker, name) in STYLES.items():
            ax.plot(rates, [r[key] for r in rows], line, marker=marker, color=colour, label=f"{label} {name}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    rates = sorted({r["rate"] for r in latency})
    ax.set_xticks(rates)
    ax.set_xticklabels([str(r) for r in rates])
    ax.minorticks_off()
    ax.set_xlabel("messages per second (one connection, paced)")
    ax.set_title(title, fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7, ncol=2)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        results = json.load(f)
    relay = (results.get("relay") or {}).get("latency")
    panels = 2 if relay else 1
    fig, axes = plt.subplots(1, panels, figsize=(8 * panels, 5.5), dpi=100, sharey=True, squeeze=False)
    draw(axes[0][0], results["lan"]["latency"],
         (("verdalo", "verdalo", "#1f77b4"), ("floor", "floor (bare Beast receiver)", "#7f7f7f")),
         "Over the LAN channel: verdalo against the floor of its stack")
    if relay:
        draw(axes[0][1], relay,
             (("relay", "through verdalo-relay", "#d62728"), ("direct", "direct (LAN channel)", "#1f77b4")),
             "Through the relay service against direct, same program, same run")
    axes[0][0].set_ylabel("one-way latency, µs (message written → record injected)")
    fig.suptitle("Loopback latency of a \"move\"")
    fig.tight_layout()
    fig.savefig(dst)


if __name__ == "__main__":
    main()
