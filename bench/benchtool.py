#!/usr/bin/env python3
"""Helpers of scripts/bench.sh: measuring (each subcommand writes one JSON
file) and reporting (the summary and the plot from those files).

  benchtool.py scenario FILE          writes the benchmark page's scenario
  benchtool.py browser-memory OUT -- run-page.sh args...
                                      runs the page in memory mode and writes
                                      the runner's resident size at each mark
  benchtool.py instructions BENCH OUT
                                      instructions per call of each shape and
                                      level under callgrind (BENCH: the
                                      corvelle_perf_bench program)
  benchtool.py icache BENCH OUT -- run-page.sh args...
                                      instruction-cache misses per call under
                                      callgrind's cache simulation: in-process
                                      (BENCH, the simulated level) and in the
                                      page runner ($CORVELLE_PAGE_RUNNER) running
                                      the page given by the run-page.sh args
  benchtool.py report DIR             reads DIR/*.json, writes DIR/summary.md
                                      and DIR/bench.png (matplotlib)
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

# ================================================================ measuring

# ---------------------------------------------------------------- scenario

EVENTS_PER_RULE = 200


def scenario():
    def burst(event_type):
        return {"match": {"p1": "burst", "p2": str(event_type)}, "integer": 0,
                "events": [{"type": event_type, "param1": "Good evening, and welcome.",
                            "param2": "en"}] * EVENTS_PER_RULE}

    def steady(event_type):
        # Ten schedules of 100 events/s, 1 ms apart: 1,000 events/s.
        return {"match": {"p1": "steady%d" % event_type}, "integer": 0, "cancel_events": True,
                "events": [{"type": event_type, "param1": str(k), "param2": "en",
                            "delay_ms": k + 1, "repeat": 0, "every_ms": 10}
                           for k in range(10)]}

    return {
        "description": "benchmark page: constant answers, bursts and a steady event stream",
        "clock": {"epoch": 1765584000},
        "commands": {
            "GetEpochTime": "A1765584000",
            "GetCategory": "A" + "x" * 255,
            "GetBookmarkInfo": "A" + "b" * 4096,
            "SyncDB": "I0",
            "SetOption": [burst(2), burst(3), {"integer": 0}],
            "StartCorvelle": [steady(2), steady(3), {"integer": 0}],
            "StopCorvelle": {"integer": 0, "cancel_events": True},
        },
    }


def write_scenario(path):
    with open(path, "w") as f:
        json.dump(scenario(), f, indent=1)
    return 0


# ---------------------------------------------------------------- browser memory

def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def runner_rss_kib(root_pid):
    for pid in descendants(root_pid):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if not f.read().startswith("corvelle-page-r"):
                    continue
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


def browser_memory(out, command):
    marks = {}
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        match = re.search(r"corvelle-bench-mark (\w+) (\d+)", line)
        if match:
            marks[match.group(1)] = {"calls": int(match.group(2)),
                                     "rss_kib": runner_rss_kib(process.pid)}
    process.wait()
    with open(out, "w") as f:
        json.dump({"status": process.returncode, "marks": marks}, f, indent=2)
    return 0 if process.returncode == 0 else 1


# ---------------------------------------------------------------- instructions

SHAPES = ["GetPluginInfo", "GetEpochTime", "GetCategory", "GetBookmarkInfo", "SetOption",
          "SyncDB"]
LEVELS = ["invoke", "direct", "library", "simulated"]
COUNTED_CALLS = 2000
COUNTED_EVENTS = 2000


def callgrind_total(path):
    """The total of the first event in a callgrind profile."""
    with open(path) as f:
        return next(int(line.split()[1]) for line in f
                    if line.startswith(("summary:", "totals:")))


def call_instructions(bench, env):
    """{shape: {level: instructions per call}}, one callgrind run per shape and level."""
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for shape in SHAPES:
            for level in LEVELS:
                profile = os.path.join(tmp, "%s-%s.out" % (shape, level))
                run = subprocess.run(
                    ["valgrind", "--tool=callgrind", "--toggle-collect=*CountedCalls*",
                     "--callgrind-out-file=" + profile, bench, "--instructions", shape, level,
                     str(COUNTED_CALLS)], env=env, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
                if run.returncode != 0:
                    continue  # no such level for this shape
                total = callgrind_total(profile)
                results.setdefault(shape, {})[level] = total / COUNTED_CALLS
                print("%-16s %-10s %8.0f instructions/call" % (shape, level,
                                                                 total / COUNTED_CALLS))
    return results


def event_instructions(bench, env):
    """{way: instructions per event} in the plug-in's two halves, OnEvent on the
    library's thread and AsyncEvent (with the callback call) on the plug-in
    thread."""
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for way in ("by_object", "by_name"):
            profile = os.path.join(tmp, "events-%s.out" % way)
            run = subprocess.run(
                ["valgrind", "--tool=callgrind", "--toggle-collect=NSPlCorvelle::AsyncEvent*",
                 "--toggle-collect=NSPlCorvelle::CQorBase::OnEvent*",
                 "--callgrind-out-file=" + profile, bench, "--instructions", "Events", way,
                 str(COUNTED_EVENTS)], env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            if run.returncode != 0:
                continue
            total = 0
            for name in os.listdir(tmp):  # one file per thread with --separate-threads
                if name.startswith("events-%s.out" % way):
                    total += callgrind_total(os.path.join(tmp, name))
            results[way] = total / COUNTED_EVENTS
            print("%-16s %-10s %8.0f instructions/event" % ("Events", way,
                                                              total / COUNTED_EVENTS))
    return results


def instructions(bench, out):
    env = dict(os.environ, QOR_LOG="0")
    results = call_instructions(bench, env)
    events = event_instructions(bench, env)
    if events:
        results["Events"] = events
    with open(out, "w") as f:
        json.dump(results, f, indent=2)
    return 0


# ---------------------------------------------------------------- icache

# The plug-in's call as the browser makes it: everything below the NPClass
# trampoline, whichever library it runs in.
PAGE_CALL_FUNCTION = "ScriptablePluginObjectBase::_Invoke*"


def cost_per_object(profile, event):
    """{object file: total of `event`} from callgrind_annotate's per-function self costs."""
    text = subprocess.run(["callgrind_annotate", "--show=" + event, profile],
                          capture_output=True, text=True).stdout
    totals = {}
    started = False
    for line in text.splitlines():
        if "file:function" in line:
            started = True
            continue
        match = re.match(r"\s*([\d,]+|\.)\s.*\[(.+)\]\s*$", line) if started else None
        if not match or match.group(1) == ".":
            continue
        name = os.path.basename(match.group(2))
        totals[name] = totals.get(name, 0) + int(match.group(1).replace(",", ""))
    return totals


def in_process_icache(bench, env, tmp):
    """{shape: {"instructions", "i1_misses"} per call} at the simulated level."""
    results = {}
    for shape in SHAPES:
        profile = os.path.join(tmp, "%s.out" % shape)
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--cache-sim=yes",
             "--toggle-collect=*CountedCalls*", "--callgrind-out-file=" + profile, bench,
             "--instructions", shape, "simulated", str(COUNTED_CALLS)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        ir = sum(cost_per_object(profile, "Ir").values())
        i1 = sum(cost_per_object(profile, "I1mr").values())
        results[shape] = {"instructions": ir / COUNTED_CALLS, "i1_misses": i1 / COUNTED_CALLS}
        print("in-process %-16s %6.0f instructions %6.1f I1 misses per call" % (
            shape, ir / COUNTED_CALLS, i1 / COUNTED_CALLS))
    return results


def page_icache(page_command, env, tmp):
    """The page runner under callgrind, counting only inside the plug-in's
    calls (a wrapper takes the runner's place for run-page.sh): the calls, and
    instructions and I1 misses per call in all and per library; None after a
    message when it cannot be measured."""
    runner = os.environ.get("CORVELLE_PAGE_RUNNER")
    if not runner:
        print("benchtool: CORVELLE_PAGE_RUNNER not set", file=sys.stderr)
        return None
    profile = os.path.join(tmp, "page.out")
    wrapper = os.path.join(tmp, "runner-under-callgrind")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec valgrind --tool=callgrind --cache-sim=yes "
                "--toggle-collect='%s' --callgrind-out-file='%s' '%s' \"$@\"\n" % (
                    PAGE_CALL_FUNCTION, profile, os.path.abspath(runner)))
    os.chmod(wrapper, 0o755)
    run = subprocess.run(page_command, env=dict(env, CORVELLE_PAGE_RUNNER=wrapper),
                         stdout=subprocess.DEVNULL)
    if run.returncode != 0 or not os.path.exists(profile):
        print("benchtool: the page did not run under callgrind", file=sys.stderr)
        return None
    tree = subprocess.run(["callgrind_annotate", "--tree=calling", profile],
                          capture_output=True, text=True).stdout
    counted = re.search(r"\*\s+\S*ScriptablePluginObjectBase::_Invoke", tree)
    calls = None
    if counted:
        following = tree[counted.end():]
        found = re.search(r"ScriptablePluginObject::Invoke\(.*?\(([\d,]+)x\)", following)
        calls = int(found.group(1).replace(",", "")) if found else None
    if not calls:
        print("benchtool: no plug-in calls counted in the page", file=sys.stderr)
        return None
    ir = cost_per_object(profile, "Ir")
    i1 = cost_per_object(profile, "I1mr")
    page = {
        "calls": calls,
        "instructions": sum(ir.values()) / calls,
        "i1_misses": sum(i1.values()) / calls,
        "by_object": {name: {"instructions": ir.get(name, 0) / calls,
                             "i1_misses": i1.get(name, 0) / calls}
                      for name in sorted(set(ir) | set(i1))
                      if ir.get(name, 0) + i1.get(name, 0) >= calls}}
    print("page: %d calls, %.0f instructions %.1f I1 misses per call" % (
        calls, page["instructions"], page["i1_misses"]))
    return page


def icache(bench, out, page_command):
    env = dict(os.environ, QOR_LOG="0")
    with tempfile.TemporaryDirectory() as tmp:
        results = {"in_process": in_process_icache(bench, env, tmp)}
        page = page_icache(page_command, env, tmp)
    if page is None:
        return 1
    results["page"] = page
    with open(out, "w") as f:
        json.dump(results, f, indent=2)
    return 0


# ================================================================ reporting

TARGET_PAGE_RATIO = 0.9
TARGET_LEVEL_RATIO = 1.3
TARGET_EVENTS = 200000
TARGET_P99_MS = 5.0
TARGET_WPE_RATIO = 0.5  # a call in WPE within 2x a plain JavaScript function


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def gbench_medians(data):
    """{name: {"ns": median real time per item, "counters": {...}}} from a run with repetitions."""
    out = {}
    for b in (data or {}).get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
        elif b.get("run_type") == "iteration" and "repetitions" not in b:
            name = b["name"]
        else:
            continue
        name = re.sub(r"/real_time$", "", name)
        # Calls run on one thread: CPU time, which a busy machine disturbs less
        # than wall time.  Events span two threads: wall time.
        key = "cpu_time" if name.startswith("Call/") else "real_time"
        entry = {"ns": b[key] if b.get("time_unit") == "ns" else None, "counters": {}}
        for key, value in b.items():
            if key in ("heap_allocs", "npn_blocks", "p50_us", "p99_us", "max_us",
                       "items_per_second", "events"):
                entry["counters"][key] = value
        out[name] = entry
    return out


def mark(ok):
    return "yes" if ok else "**no**"


class Results:
    """What the measuring steps left in a folder; a file that is missing or
    unreadable is None (or empty)."""

    def __init__(self, directory):
        path = lambda name: os.path.join(directory, name)
        self.perf = gbench_medians(load(path("perf.json")))
        self.page = load(path("page.json")) or {}
        self.wpe_page = load(path("wpe-page.json")) or {}
        self.memory = load(path("memory.json"))
        self.browser_memory = {target: load(path("browser-memory-%s.json" % target))
                               for target in ("corvelle", "baseline")}
        self.instructions = load(path("instructions.json"))
        self.icache = load(path("icache.json"))


def calls_section(perf):
    """The in-process cost per call, and the rows of the plot's first panel."""
    lines = ["### In-process: cost per call (medians of CPU time)\n"]
    lines.append("| shape | invoke ns | direct ns | library ns | simulated ns | invoke/direct "
                 "(≤1.3) | direct/library (≤1.3) | heap blocks invoke/direct/library | "
                 "NPN blocks invoke |")
    lines.append("|---|---|---|---|---|---|---|---|---|")
    plot_rows = []
    for shape in SHAPES:
        get = lambda level: perf.get("Call/%s/%s" % (shape, level))
        inv, dire, lib, sim = get("invoke"), get("direct"), get("library"), get("simulated")
        if inv is None or dire is None:
            continue
        ns = lambda e: "%.0f" % e["ns"] if e and e["ns"] is not None else "–"
        r1 = inv["ns"] / dire["ns"] if dire["ns"] else None
        r2 = dire["ns"] / lib["ns"] if lib and lib["ns"] else None
        heap = "/".join("%g" % e["counters"].get("heap_allocs", float("nan")) if e else "–"
                        for e in (inv, dire, lib))
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %g |" % (
            shape, ns(inv), ns(dire), ns(lib), ns(sim),
            "%.2f %s" % (r1, mark(r1 <= TARGET_LEVEL_RATIO)) if r1 else "–",
            "%.2f %s" % (r2, mark(r2 <= TARGET_LEVEL_RATIO)) if r2 else "– (no library call)",
            heap, inv["counters"].get("npn_blocks", 0)))
        plot_rows.append((shape, inv["ns"], dire["ns"], lib["ns"] if lib else None))
    return lines, plot_rows


def instructions_section(counted):
    if not counted:
        return []
    lines = ["\n### In-process: instructions per call (callgrind; repeatable)\n"]
    lines.append("| shape | invoke | direct | library | simulated | invoke/direct | "
                 "direct/library |")
    lines.append("|---|---|---|---|---|---|---|")
    for shape in SHAPES:
        c = counted.get(shape) or {}
        if "invoke" not in c or "direct" not in c:
            continue
        cell = lambda level: "%.0f" % c[level] if level in c else "–"
        lines.append("| %s | %s | %s | %s | %s | %.2f | %s |" % (
            shape, cell("invoke"), cell("direct"), cell("library"), cell("simulated"),
            c["invoke"] / c["direct"],
            "%.2f" % (c["direct"] / c["library"]) if "library" in c else "–"))
    if counted.get("Events"):
        lines.append("\nInstructions per event in the plug-in (OnEvent + AsyncEvent with the "
                     "callback call): %s." % ", ".join(
                         "%s %.0f" % (way, n) for way, n in counted["Events"].items()))
    return lines


def events_section(perf):
    lines = ["\n### In-process: events (medians)\n"]
    lines.append("| callback | pattern | events/s | p50 µs | p99 µs | heap blocks/event | "
                 "NPN blocks/event |")
    lines.append("|---|---|---|---|---|---|---|")
    for way in ("by_object", "by_name"):
        for pattern in ("burst", "steady_1000"):
            e = perf.get("Events/%s/%s" % (way, pattern))
            if e is None:
                continue
            c = e["counters"]
            rate = c.get("items_per_second")
            if pattern == "steady_1000":
                rate = None
            lines.append("| %s | %s | %s | %.0f | %.0f | %s | %s |" % (
                way, pattern, "%.0f" % rate if rate else "1,000 (paced)", c.get("p50_us", 0),
                c.get("p99_us", 0), "%g" % c["heap_allocs"] if "heap_allocs" in c else "–",
                "%g" % c["npn_blocks"] if "npn_blocks" in c else "–"))
    return lines


def page_calls_section(calls):
    if not calls:
        return []
    lines = ["\n### QtWebKit: calls/s per shape against the baseline plug-in (medians)\n"]
    lines.append("| shape | Corvelle calls/s | baseline calls/s | ratio (≥0.9) | "
                 "baseline with a same-length answer, calls/s | ratio to it |")
    lines.append("|---|---|---|---|---|---|")
    for shape in SHAPES:
        c = calls.get(shape)
        if not c:
            continue
        sized = c.get("sized_baseline_calls_per_s")
        lines.append("| %s | %.0f | %.0f | %.2f %s | %s | %s |" % (
            shape, c["plugin_calls_per_s"], c["baseline_calls_per_s"], c["ratio"],
            mark(c["ratio"] >= TARGET_PAGE_RATIO), "%.0f" % sized if sized else "–",
            "%.2f" % c["ratio_to_sized"] if c.get("ratio_to_sized") else "–"))
    return lines


def icache_section(cache, page):
    if not (cache and cache.get("page")):
        return []
    inside = cache["page"]
    alone = cache.get("in_process") or {}
    lines = ["\n### Instruction-cache misses per call (callgrind's cache simulation)\n"]
    lines.append("The same calls (the page's five shapes) in the page runner, between the "
                 "engine's own work, and in-process, in a tight loop:\n")
    lines.append("| where | instructions/call | I1 misses/call |")
    lines.append("|---|---|---|")
    page_shapes = [s for s in SHAPES if s in alone and s in (page.get("calls") or alone)]
    if page_shapes:
        lines.append("| in-process, simulated level, mean of the page's shapes | %.0f | %.1f |" %
                     (sum(alone[s]["instructions"] for s in page_shapes) / len(page_shapes),
                      sum(alone[s]["i1_misses"] for s in page_shapes) / len(page_shapes)))
    lines.append("| QtWebKit page runner, %d calls | %.0f | %.1f |" % (
        inside["calls"], inside["instructions"], inside["i1_misses"]))
    for name, cost in sorted(inside.get("by_object", {}).items(),
                             key=lambda item: -item[1]["i1_misses"]):
        lines.append("| … of which in %s | %.0f | %.1f |" % (
            name, cost["instructions"], cost["i1_misses"]))
    return lines


def page_events_section(events):
    lines = []
    if events:
        lines.append("\n### QtWebKit: events into page callbacks (medians)\n")
        lines.append("| run | events/s | calls/s meanwhile | p50 ms | p99 ms (≤5) | "
                     "≥200k events/s |")
        lines.append("|---|---|---|---|---|---|")
        for key, e in events.items():
            if "evals_per_s" in e:
                continue
            steady = key.startswith("steady")
            lines.append("| %s | %.0f | %s | %s | %s | %s |" % (
                key, e["events_per_s"],
                "%.0f" % e["calls_per_s"] if e.get("calls_per_s") else "–",
                "%.2f" % e["p50_ms"] if steady else "–",
                "%.2f %s" % (e["p99_ms"], mark(e["p99_ms"] <= TARGET_P99_MS)) if steady else "–",
                "(paced)" if steady else mark(e["events_per_s"] >= TARGET_EVENTS)))
    reference = events.get("script_eval_reference")
    if reference:
        lines.append("\nFor reference, the page's own indirect eval of the same script text a "
                     "by-name event makes the browser evaluate: %.0f evaluations/s." %
                     reference["evals_per_s"])
    return lines


def wpe_section(wpe, qtwebkit):
    """WPE WebKit: the same page against plain JavaScript objects, beside
    QtWebKit's NPAPI figures."""
    calls = wpe.get("calls") or {}
    if not calls:
        return []
    lines = ["\n### WPE WebKit: calls/s per shape against plain JavaScript (medians)\n"]
    lines.append("| shape | Corvelle in WPE, calls/s | µs/call | plain JavaScript, calls/s | "
                 "ratio (≥%.1f) | plain, the plug-in's answer, calls/s | "
                 "Corvelle in QtWebKit (NPAPI), calls/s |" % TARGET_WPE_RATIO)
    lines.append("|---|---|---|---|---|---|---|")
    native = qtwebkit.get("calls") or {}
    for shape in SHAPES:
        c = calls.get(shape)
        if not c or not c.get("plugin_calls_per_s"):
            continue
        plain = c.get("baseline_calls_per_s")
        sized = c.get("sized_baseline_calls_per_s")
        ratio = c.get("ratio")
        npapi = (native.get(shape) or {}).get("plugin_calls_per_s")
        lines.append("| %s | %.0f | %.1f | %s | %s | %s | %s |" % (
            shape, c["plugin_calls_per_s"], 1e6 / c["plugin_calls_per_s"],
            "%.0f" % plain if plain else "–",
            "%.5f %s" % (ratio, mark(ratio >= TARGET_WPE_RATIO)) if ratio else "–",
            "%.0f" % sized if sized else "–", "%.0f" % npapi if npapi else "–"))
    events = {key: e for key, e in (wpe.get("events") or {}).items() if "events_per_s" in e}
    if events:
        lines.append("\n### WPE WebKit: events into page callbacks (medians)\n")
        lines.append("| run | events/s | calls/s meanwhile | p50 ms | p99 ms |")
        lines.append("|---|---|---|---|---|")
        for key, e in events.items():
            steady = key.startswith("steady")
            lines.append("| %s | %.0f | %s | %s | %s |" % (
                key, e["events_per_s"],
                "%.0f" % e["calls_per_s"] if e.get("calls_per_s") else "–",
                "%.2f" % e["p50_ms"] if steady else "–", "%.2f" % e["p99_ms"] if steady else "–"))
    return lines


def memory_section(memory, browser_memory):
    lines = ["\n### Memory\n"]
    if memory:
        for part in ("calls", "cycles"):
            m = memory[part]
            a, b = m["after_short"], m["after_long"]
            lines.append("- in-process %s (%d vs %d): RSS %+d KiB, live heap blocks %+d, heap bytes "
                         "%+d, live NPN blocks %+d%s" % (
                             part, m["short"], m["long"], b["rss_kib"] - a["rss_kib"],
                             b["heap_blocks"] - a["heap_blocks"],
                             b["heap_bytes"] - a["heap_bytes"],
                             b["npn_blocks"] - a["npn_blocks"],
                             ", pending events after: %d" % m["pending_events_after"]
                             if "pending_events_after" in m else ""))
            if "after_middle" in m:
                c = m["after_middle"]
                lines.append("  - from %d to %d calls: RSS %+d KiB, live heap blocks %+d" % (
                    m["middle"], m["long"], b["rss_kib"] - c["rss_kib"],
                    b["heap_blocks"] - c["heap_blocks"]))
    for target, data in browser_memory.items():
        marks = (data or {}).get("marks") or {}
        names = [n for n in ("short", "long", "longer") if (marks.get(n) or {}).get("rss_kib")]
        if len(names) >= 2:
            lines.append("- QtWebKit runner RSS, calls on the %s plug-in: %s" % (target, ", ".join(
                "%d KiB after %d calls" % (marks[n]["rss_kib"], marks[n]["calls"])
                for n in names)) + (" (second 10^6: %+d KiB)" % (
                    marks["longer"]["rss_kib"] - marks["long"]["rss_kib"])
                    if "longer" in names and "long" in names else ""))
    return lines


def report(directory):
    results = Results(directory)
    calls = results.page.get("calls") or {}
    lines, plot_rows = calls_section(results.perf)
    lines += instructions_section(results.instructions)
    lines += events_section(results.perf)
    lines += page_calls_section(calls)
    lines += icache_section(results.icache, results.page)
    lines += page_events_section(results.page.get("events") or {})
    lines += wpe_section(results.wpe_page, results.page)
    lines += memory_section(results.memory, results.browser_memory)

    with open(os.path.join(directory, "summary.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    plot(directory, plot_rows, calls, SHAPES)
    return 0


def plot(directory, rows, calls, shapes):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("benchtool: matplotlib not installed: no plot", file=sys.stderr)
        return
    fig, axes = plt.subplots(1, 2, figsize=(13, 4.8))
    ax = axes[0]
    x = range(len(rows))
    width = 0.27
    ax.bar([i - width for i in x], [r[1] for r in rows], width, label="invoke (plug-in)")
    ax.bar(list(x), [r[2] for r in rows], width, label="direct operation")
    ax.bar([i + width for i in x], [r[3] or 0 for r in rows], width, label="library call alone")
    for i, r in enumerate(rows):
        ax.plot([i - 1.5 * width, i - 0.5 * width], [r[2] * TARGET_LEVEL_RATIO] * 2, "k--", lw=1)
        if r[3]:
            ax.plot([i - 0.5 * width, i + 0.5 * width], [r[3] * TARGET_LEVEL_RATIO] * 2, "k:",
                    lw=1)
    ax.set_xticks(list(x))
    ax.set_xticklabels([r[0] for r in rows], rotation=15)
    ax.set_ylabel("ns per call (median)")
    ax.set_title("In-process: cost per call; lines = 1.3× the level below")
    ax.legend(fontsize=8)
    ax = axes[1]
    names = [s for s in shapes if s in calls]
    ax.bar([i - 0.2 for i in range(len(names))], [calls[s]["ratio"] for s in names], 0.4,
           color="tab:green", label="÷ empty answer (the limit)")
    ax.bar([i + 0.2 for i in range(len(names))],
           [calls[s].get("ratio_to_sized") or 0 for s in names], 0.4, color="tab:olive",
           label="÷ same-length answer")
    ax.axhline(TARGET_PAGE_RATIO, color="k", ls="--", lw=1, label="target 0.9×")
    ax.axhline(1.0, color="grey", ls=":", lw=1, label="baseline (browser's own cost)")
    ax.set_xticks(range(len(names)))
    ax.set_xticklabels(names, rotation=15)
    ax.set_ylim(0, 1.2)
    ax.set_ylabel("calls/s ÷ baseline plug-in's empty method")
    ax.set_title("QtWebKit: calls/s against the limit")
    ax.legend(fontsize=8, loc="upper right")
    fig.tight_layout()
    fig.savefig(os.path.join(directory, "bench.png"), dpi=90)


# ================================================================ command line

def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="benchtool.py", description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    command = commands.add_parser("scenario", help="write the benchmark page's scenario")
    command.add_argument("file", metavar="FILE")
    command.set_defaults(run=lambda a: write_scenario(a.file))

    command = commands.add_parser(
        "browser-memory", help="the page runner's resident size at each mark of the page")
    command.add_argument("out", metavar="OUT")
    command.add_argument("page_command", nargs="+", metavar="ARG",
                         help="after --: the run-page.sh command line")
    command.set_defaults(run=lambda a: browser_memory(a.out, a.page_command))

    command = commands.add_parser(
        "instructions", help="instructions per call of each shape and level (callgrind)")
    command.add_argument("bench", metavar="BENCH", help="the corvelle_perf_bench program")
    command.add_argument("out", metavar="OUT")
    command.set_defaults(run=lambda a: instructions(a.bench, a.out))

    command = commands.add_parser(
        "icache", help="instruction-cache misses per call, in-process and in the page runner")
    command.add_argument("bench", metavar="BENCH", help="the corvelle_perf_bench program")
    command.add_argument("out", metavar="OUT")
    command.add_argument("page_command", nargs="+", metavar="ARG",
                         help="after --: the run-page.sh command line")
    command.set_defaults(run=lambda a: icache(a.bench, a.out, a.page_command))

    command = commands.add_parser(
        "report", help="the summary (DIR/summary.md) and the plot (DIR/bench.png)")
    command.add_argument("directory", metavar="DIR")
    command.set_defaults(run=lambda a: report(a.directory))
    return parser.parse_args(argv)


def main(argv):
    arguments = parse_arguments(argv[1:])
    return arguments.run(arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
