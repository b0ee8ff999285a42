# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
"""The benchmarks' report: each figure beside its target and verdict, the
runs' conditions, and each line that failed, told."""


def ms(seconds):
    return "—" if seconds is None else f"{seconds * 1e3:.2f} ms"


def pct(share):
    return "—" if share is None else f"{share * 100:.2f} %"


def verdict(ok):
    return "pass" if ok else "MISS"


def within(value, high, low=float("-inf")):
    """A figure in its target; one not measured (the probe saw no line whole, say) is not."""
    return value is not None and low <= value <= high


def fidelity_rows(runs):
    """Lines received whole, and lines damaged without a remark."""
    rows = []
    for name, need in (("quiet", 1.0), ("loaded", 0.999)):
        run = runs.get(name)
        if not run:
            continue
        c = run["counts"]
        rows.append((f"fidelity, {name}: lines received whole",
                     f"{pct(run['fidelity_share'])} ({run['lines_whole']}/{run['lines_sent']}; "
                     f"missing {c['missing']}, altered {c['altered']}, extra {c['extra']})",
                     "100 %" if need == 1.0 else ">= 99.9 %", verdict(run["fidelity_share"] >= need)))
        rows.append((f"fidelity, {name}: lines not whole and not remarked on",
                     f"{run['failures_unremarked']} (remarks on {run['lines_remarked_on']} lines)", "0",
                     verdict(run["failures_unremarked"] == 0)))
    return rows


def latency_rows(runs):
    """Latency and holds; judged on the quiet run only."""
    rows = []
    for name in ("quiet", "loaded"):
        run = runs.get(name)
        if not run:
            continue
        lat = run["latency"]
        judged = name == "quiet"
        rows.append((f"latency excess, {name}: median", ms(lat["excess_median_s"]), "<= 5 ms" if judged else "",
                     verdict(within(lat["excess_median_s"], 0.005)) if judged else "info"))
        rows.append((f"latency excess, {name}: 99th percentile", ms(lat["excess_p99_s"]),
                     "<= 15 ms" if judged else "",
                     verdict(within(lat["excess_p99_s"], 0.015)) if judged else "info"))
        rows.append((f"  of which the link ran late (median / p99)",
                     f"{ms(lat['link_stretch_median_s'])} / {ms(lat['link_stretch_p99_s'])}", "", ""))
        rows.append((f"  of which terminator edge to printed line (median / p99)",
                     f"{ms(lat['receiver_after_terminator_median_s'])} / "
                     f"{ms(lat['receiver_after_terminator_p99_s'])}", "", ""))
        holds = run["holds"]
        rows.append((f"hold, {name}: median", ms(holds["median_s"]), "10.0 to 10.5 ms" if judged else "",
                     verdict(within(holds["median_s"], 0.0105, low=0.010)) if judged else "info"))
        rows.append((f"hold, {name}: 99th percentile / longest", f"{ms(holds['p99_s'])} / {ms(holds['max_s'])}",
                     "", "info"))
    return rows


def held_off_rows(held_off):
    """Harkel stopped inside lines for a while."""
    rows = []
    for stall_ms, h in held_off.items():
        c, n = h["counts"], h["lines"]
        rows.append((f"held off {stall_ms} ms: whole / remarked on (of them whole) / damaged without a remark / "
                     "joined or lost",
                     f"{c['whole']} / {c['remarked']} ({c['remarked_whole']}) / {c['damaged_unremarked']} / "
                     f"{c['joined'] + c['lost']} of {n}",
                     "all whole (a hidden repeat remarked on)" if int(stall_ms) <= 15
                     else "none damaged without a remark or joined",
                     verdict(c["damaged_unremarked"] == 0 and c["joined"] == 0 and c["lost"] == 0)))
    return rows


def lines_before_rows(results):
    """The remark that lines may be missing before a line."""
    rows = []
    runs = results["runs"]
    for name, run in runs.items():
        b = run.get("lines_before")
        if b:
            rows.append((f"lines may be missing before, {name}: Harkel's remarks / of them after nothing lost",
                         f"{b['harkel_remarks']} / {b['harkel_remarks_nothing_lost']} of {b['harkel_lines_shown']} "
                         f"lines shown ({b['lines_missing']} lost, {b['lines_altered']} altered)", "", "info"))
    b = results.get("lines_before")
    if b:
        rows.append(("lines may be missing before, loaded, rest between lines: Harkel's remarks / after nothing lost",
                     f"{b['harkel_remarks']} / {b['harkel_remarks_nothing_lost']} of {b['harkel_lines_shown']} lines "
                     f"shown ({b['lines_missing']} lost, {b['lines_altered']} altered); "
                     f"gaps median {ms(b['harkel_gap_median_s'])}, "
                     f"longest {ms(b['harkel_gap_max_s'])}; linkprobe {b['probe_remarks']} of {b['probe_lines']}",
                     "", "info"))
    return rows


def cpu_rows(results):
    """Harkel's CPU, idle and receiving."""
    rows = []
    runs, win = results["runs"], results.get("windows")
    if "quiet" in runs:
        share = runs["quiet"]["harkel_cpu_idle_share"]
        rows.append(("Harkel CPU idle, console", pct(share), "< 2 % of a core", verdict(share < 0.02)))
    win = results.get("windows")
    if win and win.get("harkel_window_idle_cpu_share") is not None:
        share = win["harkel_window_idle_cpu_share"]
        rows.append(("Harkel CPU idle, window", pct(share), "< 2 % of a core", verdict(share < 0.02)))
    for name in ("quiet", "loaded"):
        if name in runs:
            rows.append((f"Harkel CPU receiving, {name}", pct(runs[name]["harkel_cpu_receiving_share"]), "", "info"))
    return rows


def window_rows(win):
    """Start-up and peak memory beside the bare Qt program."""
    rows = []
    if win:
        bare = win["bare"]
        for program in ("Tellan", "Harkel"):
            p = win[program]
            ratio = p["startup_median_s"] / bare["startup_median_s"]
            rows.append((f"start-up to mapped window, {program} (median of {p['trials']})",
                         f"{ms(p['startup_median_s'])} = {ratio:.2f} x bare ({ms(bare['startup_median_s'])})",
                         "<= 1.3 x bare", verdict(ratio <= 1.3)))
        for program in ("Tellan", "Harkel"):
            p = win[program]
            ratio = p["vm_hwm_median_kb"] / bare["vm_hwm_median_kb"]
            rows.append((f"peak memory VmHWM, {program}",
                         f"{p['vm_hwm_median_kb'] / 1024:.1f} MiB = {ratio:.2f} x bare "
                         f"({bare['vm_hwm_median_kb'] / 1024:.1f} MiB)",
                         "<= 1.3 x bare", verdict(ratio <= 1.3)))
    return rows


def wayland_rows(wl):
    """Wayland: the first frame and memory, with EGL and without."""
    rows = []
    if wl and "skipped" not in wl:
        for program in ("Tellan", "Harkel"):
            egl, none = wl[program]["egl"], wl[program]["no_egl"]
            rows.append((f"Wayland, {program}: first frame as shipped (EGL) / without EGL (median of {egl['trials']})",
                         f"{ms(egl['first_frame_median_s'])} / {ms(none['first_frame_median_s'])}", "", "info"))
            rows.append((f"Wayland, {program}: VmRSS settled as shipped / without EGL",
                         f"{egl['vm_rss_median_kb'] / 1024:.1f} / {none['vm_rss_median_kb'] / 1024:.1f} MiB "
                         f"(GL driver mapped: {egl['gl_driver_mapped']} / {none['gl_driver_mapped']})", "", "info"))
    return rows


def table_rows(results):
    """(figure, value, target, verdict) for each figure measured."""
    runs = results["runs"]
    return (fidelity_rows(runs) + latency_rows(runs) + held_off_rows(results.get("held_off", {}))
            + lines_before_rows(results) + cpu_rows(results) + window_rows(results.get("windows"))
            + wayland_rows(results.get("wayland")))


def describe_waits(program, failure):
    """The program's longest wait for a CPU around the first lost character, else in the line."""
    waits = [w for w in failure.get(f"{program}_waits", []) if w["seconds"] > 0.005]
    lost = failure.get("first_lost_character")
    near = [w for w in waits if lost is not None and w["from_character"] - 1 <= lost <= w["to_character"] + 1]
    chosen = max(near or waits, key=lambda w: w["seconds"], default=None)
    if chosen is None:
        return ""
    return (f"; {program} waited {ms(chosen['seconds'])} for a CPU, characters {chosen['from_character']} "
            f"to {chosen['to_character']} on the wire")


def print_table(results):
    config, m = results["config"], results["machine"]
    print(f"strobelink benchmarks: {config['lines']} lines, seed {config['seed']}, "
          f"release build of {config.get('revision', 'unknown')}")
    if config.get("tellan_timer_slack_ns") is not None:
        print(f"what-if: Tellan's timer slack set to {config['tellan_timer_slack_ns']} ns")
    if config.get("realtime"):
        print(f"what-if: {' and '.join(config['realtime'])} at real-time priority (SCHED_FIFO)")
    print(f"machine: {m['cpu_model']}, {m['cores']} cores, {m['memory_gib']} GiB, Linux {m['kernel']}, "
          f"Debian {m['debian']}; load average at start {' '.join(map(str, m['load_average_at_start']))}")
    for name, run in results["runs"].items():
        others = f"{pct(run['others_busy_share'])} of it others' work"
        if "others_besides_stress_busy_share" in run:
            others += f" ({pct(run['others_besides_stress_busy_share'])} besides stress-ng)"
        parts = [f"load average {' '.join(map(str, run['load_average_before']))} before, "
                 f"{' '.join(map(str, run['load_average_after']))} after",
                 f"machine busy {pct(run['machine_busy_share'])}, {others}",
                 f"the hypervisor took {run['steal_seconds']:.1f} s of its cores"]
        if run.get("foreign_link_programs_seen"):
            parts.append(f"someone else's {', '.join(run['foreign_link_programs_seen'])} ran meanwhile")
        parts.append(f"probe read every {run['probe'].get('mean_read_interval_us', 0):.0f} us, "
                     f"longest gap {run['probe'].get('longest_gap_us')} us")
        print(f"{name} run: " + "; ".join(parts))
    if "windows" in results:
        w = results["windows"]
        print(f"window run: machine busy {pct(w['machine_busy_share'])}, {pct(w['others_busy_share'])} of it others' work")
    if config["lines"] != 500:
        print("(a short run: the figures in docs/benchmarks.md come from 500 lines)")
    rows = table_rows(results)
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    print()
    print(f"{'figure':<{widths[0]}}  {'measured':<{widths[1]}}  {'target':<{widths[2]}}  verdict")
    for figure, value, target, ok in rows:
        print(f"{figure:<{widths[0]}}  {value:<{widths[1]}}  {target:<{widths[2]}}  {ok}".rstrip())
    for name, run in results["runs"].items():
        for program, figures in run.get("scheduling", {}).items():
            print(f"{name} run: {program} waited for a CPU over 10 ms {figures['waits_over_10ms']} times, "
                  f"longest {ms(figures['longest_wait_s'])}")
        for f in run["failures"]:
            print(f"{name}: {f['kind']} line {f.get('line', f.get('received_line'))}", end="")
            if "how" in f:
                print(f": {f['how']}", end="")
            if f.get("longest_hold_s") is not None:
                print(f"; longest hold on the wire {ms(f['longest_hold_s'])} at write {f['longest_hold_write']}",
                      end="")
            if "on_wire_as_sent" in f and not f["on_wire_as_sent"]:
                print("; the probe missed part of it", end="")
            for program in ("Harkel", "Tellan"):
                print(describe_waits(program, f), end="")
            print()
