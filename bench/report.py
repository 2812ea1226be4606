#!/usr/bin/python3
"""Merges the raw benchmark outputs into one results file (JSON and CSV) with the ratios.

    bench/report.py RAW_DIR OUT_DIR

RAW_DIR holds what scripts/bench.sh collected: micro.json and qr.json (Google Benchmark),
instructions.json (callgrind counts per operation), lan.json and relay.json (bench/e2e;
micro-context.json, lan-context.json and relay-context.json tell when each part ran), phone.json (the phone page),
sizes.json. Missing parts are left out. OUT_DIR receives results.json and results.csv; a summary table goes to stdout.
"""
import csv
import json
import os
import statistics
import sys

FRAME_60HZ_US = 1e6 / 60 / 100  # 1 % of a 60 Hz frame, in microseconds (166.7)


def load(raw, name):
    path = os.path.join(raw, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def micro_medians(doc):
    """Median time (ns) per benchmark from a Google Benchmark JSON file with repetitions."""
    if not doc:
        return {}
    out = {}
    for b in doc["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "aggregate" or name not in out:
            unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            out[name] = b["real_time"] * unit
    return out


def by_rate(latency, target):
    return {row["rate"]: row for row in latency if row["target"] == target}


def p99_ratio_targets(target, name, doc, rate, base, other, goal, limit):
    """The p99 ratio other/base at one rate: the median of the repetitions' own ratios with their
    range as the spread, when the run was repeated, and the ratio over all samples together."""
    per = sorted(r["p99_ratio"] for r in doc.get("repeats") or [] if r["rate"] == rate)
    if len(per) > 1:
        mid = statistics.median(per)
        target(f"{name} at {rate}/s, median of {len(per)} repeats (range {per[0]:.2f} to {per[-1]:.2f})",
               mid, goal, mid <= limit, "x")
    ratio = other["p99_us"] / base["p99_us"]
    label = "all repeats' samples together" if len(per) > 1 else "one run"
    target(f"{name} at {rate}/s, {label}", ratio, goal, ratio <= limit, "x")


def main():
    raw, out_dir = sys.argv[1], sys.argv[2]
    micro = micro_medians(load(raw, "micro.json"))
    micro.update(micro_medians(load(raw, "qr.json")))
    lan, relay = load(raw, "lan.json"), load(raw, "relay.json")
    phone, phone_1x, sizes = load(raw, "phone.json"), load(raw, "phone-1x.json"), load(raw, "sizes.json")
    context = load(raw, "context.json")
    lan_context, relay_context = load(raw, "lan-context.json"), load(raw, "relay-context.json")
    micro_context = load(raw, "micro-context.json")
    instructions = load(raw, "instructions.json") or {}

    targets = []

    def target(name, value, goal, met, unit=""):
        targets.append({"target": name, "value": value, "goal": goal, "met": bool(met), "unit": unit})

    if micro:
        dom = micro.get("BM_BoostJsonDomParse")
        full = micro.get("BM_DispatchMove")
        if dom and full:
            target("decode+dispatch vs Boost.JSON DOM parse (speed-up, time)", dom / full, ">= 2", dom / full >= 2, "x")
    if instructions.get("dom") and instructions.get("dispatch"):
        ratio = instructions["dom"] / instructions["dispatch"]
        target("decode+dispatch vs Boost.JSON DOM parse (speed-up, instructions)", ratio, ">= 2", ratio >= 2, "x")

    if lan:
        floor, ours = by_rate(lan["latency"], "floor"), by_rate(lan["latency"], "verdalo")
        for rate in sorted(set(floor) & set(ours)):
            if rate not in (250, 2000):
                continue
            p99_ratio_targets(target, "p99 vs floor p99", lan, rate, floor[rate], ours[rate], "<= 1.2", 1.2)
            added = ours[rate]["p99_us"] - floor[rate]["p99_us"]
            target(f"added p99 at {rate}/s", added, f"< {FRAME_60HZ_US:.0f} (well under)",
                   added < FRAME_60HZ_US, "us")
        s = lan["sustained"]
        ratio = s["verdalo"]["messages_per_s"] / s["floor"]["messages_per_s"]
        target("sustained rate vs floor", ratio, ">= 0.75", ratio >= 0.75, "x")
        if s["floor"].get("receiver_cpu_us_per_message"):
            ratio = s["floor"]["receiver_cpu_us_per_message"] / s["verdalo"]["receiver_cpu_us_per_message"]
            target("sustained rate vs floor, from receiver CPU per message", ratio, ">= 0.75", ratio >= 0.75, "x")
        r = lan["resources"]
        target("idle RSS", r["rss_idle_with_phone_kib"] / 1024, "< 8", r["rss_idle_with_phone_kib"] < 8192, "MiB")
        # Two pings in 60 s, each with its pong: a handful of wake-ups per ping at most.
        pings = r["idle_seconds"] // 30
        target("idle wake-ups (30 s pings only)", r["idle_wakeups"], f"<= {pings * 6} ({pings} pings)",
               r["idle_wakeups"] <= pings * 6, "")

    if relay:
        direct, through = by_rate(relay["latency"], "direct"), by_rate(relay["latency"], "relay")
        for rate in sorted(set(direct) & set(through)):
            if rate in (250, 2000):
                p99_ratio_targets(target, "relay p99 vs direct p99", relay, rate, direct[rate], through[rate], "<= 2", 2)
        rooms = relay.get("rooms")
        if rooms:
            target("relay memory per idle room", rooms["bytes_per_room"] / 1024, "< 32", rooms["bytes_per_room"] < 32768,
                   "KiB")

    result = {"context": context, "micro_context": micro_context, "lan_context": lan_context, "relay_context": relay_context, "micro_ns": micro, "instructions_per_op": instructions, "lan": lan, "relay": relay, "phone": phone,
              "phone_unthrottled": phone_1x, "sizes": sizes, "targets": targets}
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "results.json"), "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1, ensure_ascii=False)
        f.write("\n")

    rows = []
    for name, ns in sorted(micro.items()):
        rows.append(("micro", name, round(ns, 1), "ns"))
    for name, count in sorted(instructions.items()):
        rows.append(("instructions", name, count, "instructions/op"))
    for section, doc in (("lan", lan), ("relay", relay)):
        if not doc:
            continue
        for row in doc["latency"]:
            for k in ("p50_us", "p90_us", "p99_us", "p999_us", "max_us"):
                rows.append((section, f"{row['target']} {row['rate']}/s {k[:-3]}", round(row[k], 1), "us"))
        for who, s in doc["sustained"].items():
            rows.append((section, f"{who} sustained", round(s["messages_per_s"]), "messages/s"))
            if "receiver_cpu_us_per_message" in s:
                rows.append((section, f"{who} receiver CPU", round(s["receiver_cpu_us_per_message"], 3), "us/message"))
    if lan:
        for k, v in lan["resources"].items():
            if not isinstance(v, list):
                rows.append(("resources", k, v, ""))
    if relay and relay.get("rooms"):
        for k, v in relay["rooms"].items():
            rows.append(("relay rooms", k, v, ""))
    for label, doc in (("phone 4x", phone), ("phone 1x", phone_1x)):
        if doc:
            for c in doc["cases"]:
                rows.append((label, c["name"], c["us_per_event"], "us/event"))
                rows.append((label, c["name"] + " (no listener)", c["baseline_us"], "us/event"))
    for k, v in (sizes or {}).items():
        rows.append(("sizes", k, v, "bytes"))
    for t in targets:
        rows.append(("targets", t["target"], round(t["value"], 3), ("met " if t["met"] else "MISSED ") + t["goal"]))
    with open(os.path.join(out_dir, "results.csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(("section", "name", "value", "unit"))
        w.writerows(rows)

    for t in targets:
        print(f"{'met   ' if t['met'] else 'MISSED'}  {t['target']}: {t['value']:.3f} {t['unit']} (goal {t['goal']})")


if __name__ == "__main__":
    main()
