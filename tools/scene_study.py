#!/usr/bin/env python3
"""The study of docs/scenes.md: every scene at three sizes, on this machine.

For each scene (spheres, shaded, fill, draws, and mesh: a torus of 51,200
triangles that this script writes) at 64x64, 512x512 and 1920x1080:

  - offscreen-bench --json, RUNS times on each back end: the single-thread
    image time (the median of each run's 12 images after each context's
    first, then the median over the runs) and the first image of a context
    beyond it (its setup: shader compilation, buffers and textures);
  - offscreen-bench-scaling with K = 1, 2 and 4 as threads and as
    processes, LP_NUM_THREADS unset and 1: the images per second of the
    best shape, and what LP_NUM_THREADS=1 does to it;

then offscreen-bench-scaling --recommend over the five scenes at 512x512,
which searches each scene apart. Everything runs pinned to --cpus (taskset),
so that the figures are of a known number of CPUs on a shared machine.

    tools/scene_study.py [--build build] [--cpus 0-3] [--runs 3] OUT_DIR

OUT_DIR gets study.json (every figure), the exports of each scaling run and
of the recommendation, and scenes.svg (the chart of docs/scenes.md).
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

SCENES = ["spheres", "shaded", "fill", "draws", "mesh"]
SIZES = ["64x64", "512x512", "1920x1080"]
BACKENDS = ["osmesa", "egl"]


def torus_obj(path, rings=160, sides=160):
    """A torus of rings x sides quads (2 x rings x sides triangles)."""
    with open(path, "w") as out:
        for i in range(rings):
            u = 2 * math.pi * i / rings
            for j in range(sides):
                v = 2 * math.pi * j / sides
                r = 1 + 0.4 * math.cos(v)
                out.write("v %.5f %.5f %.5f\n" % (r * math.cos(u), 0.4 * math.sin(v), r * math.sin(u)))
        for i in range(rings):
            for j in range(sides):
                a = i * sides + j + 1
                b = ((i + 1) % rings) * sides + j + 1
                c = ((i + 1) % rings) * sides + (j + 1) % sides + 1
                d = i * sides + (j + 1) % sides + 1
                out.write("f %d %d %d %d\n" % (a, b, c, d))


def scene_arg(scene, mesh):
    return "mesh:" + mesh if scene == "mesh" else scene


def bench_once(args, backend, scene, size, mesh, out_dir):
    record = os.path.join(out_dir, "run.json")
    cmd = ["taskset", "-c", args.cpus, os.path.join(args.build, "offscreen-bench"),
           "--backend=" + backend, "--scene=" + scene_arg(scene, mesh), "--size=" + size,
           "--json=" + record]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(record) as f:
        run = json.load(f)
    single = [i for i in run["images"] if i["phase"] == "single_thread"]
    steady = [i["end_ns"] - i["start_ns"] for i in single if not i["first_use"]]
    first = [i["end_ns"] - i["start_ns"] for i in single if i["first_use"]]
    return statistics.median(steady) / 1e6, statistics.median(first) / 1e6


def scaling(args, scene, size, mesh, out_dir):
    name = "scaling-%s-%s" % (scene, size)
    cmd = ["taskset", "-c", args.cpus, os.path.join(args.build, "offscreen-bench-scaling"),
           "--backend", "osmesa", "--workers", "1,2,4", "--modes", "threads,processes",
           "--runs", str(args.runs), "--images", "8",
           "--json", os.path.join(out_dir, name + ".json")]
    # The command always measures the unchanged environment (the spheres at
    # 512x512) too: that cell needs no configuration of its own.
    if (scene, size) != ("spheres", "512x512"):
        cmd += ["--config", "scene=%s size=%s" % (scene_arg(scene, mesh), size)]
    cmd += ["--config", "scene=%s size=%s LP_NUM_THREADS=1" % (scene_arg(scene, mesh), size)]
    subprocess.run(cmd, check=True, stdout=open(os.path.join(out_dir, name + ".txt"), "w"))
    with open(os.path.join(out_dir, name + ".json")) as f:
        doc = json.load(f)
    best = {}
    configs = doc["configurations"]
    def of_cell(p):
        c = configs[p["configuration"] - 1]
        return c["scene"] == scene_arg(scene, mesh) and c["size"] == size
    points = [p for p in doc["points"] if of_cell(p)]
    for p in points:
        lp = "1" if "LP_NUM_THREADS" in configs[p["configuration"] - 1]["environment"] else "unset"
        rate = p["images_per_second"]["median"]
        key = (lp,)
        if key not in best or rate > best[key]["rate"]:
            best[key] = {"rate": rate, "mode": p["mode"], "workers": p["workers"],
                         "range": [p["images_per_second"]["min"], p["images_per_second"]["max"]]}
    k1 = [p["images_per_second"]["median"] for p in points
          if p["workers"] == 1 and p["mode"] == "threads"
          and "LP_NUM_THREADS" not in configs[p["configuration"] - 1]["environment"]]
    return {"best_lp_unset": best[("unset",)], "best_lp_1": best[("1",)],
            "one_worker_lp_unset": k1[0] if k1 else None}


def recommend(args, mesh, out_dir):
    cmd = ["taskset", "-c", args.cpus, os.path.join(args.build, "offscreen-bench-scaling"),
           "--backend", "osmesa", "--recommend", "--budget", str(30 * (len(SCENES) - 1)),
           "--images", "8", "--json", os.path.join(out_dir, "recommend.json")]
    for scene in SCENES[1:]:
        cmd += ["--config", "scene=" + scene_arg(scene, mesh)]
    subprocess.run(cmd, check=True, stdout=open(os.path.join(out_dir, "recommend.txt"), "w"))
    with open(os.path.join(out_dir, "recommend.json")) as f:
        return json.load(f)["recommendation"]["per_scene"]


def chart(study, path):
    """Grouped bars: images/s at the best shape, per scene, one group per size
    (log scale), with the single-thread steady rate as a tick beside each."""
    width, height, left, top, bottom = 980, 460, 80, 50, 90
    plot_w, plot_h = width - left - 30, height - top - bottom
    lo, hi = 1.0, 100000.0
    def y(v):
        return top + plot_h * (1 - (math.log10(max(v, lo)) - math.log10(lo)) / (math.log10(hi) - math.log10(lo)))
    colours = {"spheres": "#c0392b", "shaded": "#e67e22", "fill": "#2e86c1", "draws": "#27ae60", "mesh": "#8e44ad"}
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="13">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="24" font-size="16">Images per second (log scale) of each scene at its best shape (bars) and from one thread (ticks), on CPUs %s</text>' % (left, study["cpus"])]
    for e in range(0, 6):
        v = 10 ** e
        parts.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, left + plot_w, y(v), y(v)))
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (left - 6, y(v) + 4, "{:,}".format(v)))
    group_w = plot_w / len(SIZES)
    bar_w = group_w / (len(SCENES) + 1.5)
    for g, size in enumerate(SIZES):
        gx = left + g * group_w + bar_w * 0.75
        parts.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="14">%s</text>' % (left + g * group_w + group_w / 2, height - bottom + 40, size))
        for s, scene in enumerate(SCENES):
            cell = study["cells"]["%s %s" % (scene, size)]
            rate = cell["scaling"]["best_lp_unset"]["rate"]
            x = gx + s * bar_w
            parts.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"><title>%s %s: %.0f images/s (%s, K=%d)</title></rect>' % (
                x, y(rate), bar_w - 3, top + plot_h - y(rate), colours[scene], scene, size, rate,
                cell["scaling"]["best_lp_unset"]["mode"], cell["scaling"]["best_lp_unset"]["workers"]))
            single = 1000.0 / cell["osmesa"]["steady_ms"]
            parts.append('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="black" stroke-width="3"/>' % (x, x + bar_w - 3, y(single), y(single)))
            parts.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="11">%s</text>' % (x + bar_w / 2, top + plot_h + 14, scene))
    for s, scene in enumerate(SCENES):
        parts.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/><text x="%d" y="%d">%s</text>' % (
            left + s * 120, height - 28, colours[scene], left + s * 120 + 16, height - 18, scene))
    parts.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black" stroke-width="3"/><text x="%d" y="%d">one thread, steady state</text>' % (
        left + 620, left + 640, height - 22, height - 22, left + 646, height - 18))
    parts.append('</svg>')
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def tables(study):
    """The tables of docs/scenes.md, in Markdown."""
    rows = ["| Scene | Size | One thread, OSMesa (ms) | EGL (ms) | EGL / OSMesa | First image beyond it, OSMesa (ms) | EGL (ms) | Best shape | Images/s there (range) | With LP_NUM_THREADS=1: best shape, images/s |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for scene in SCENES:
        for size in SIZES:
            c = study["cells"]["%s %s" % (scene, size)]
            o, e, sc = c["osmesa"], c["egl"], c["scaling"]
            b, l = sc["best_lp_unset"], sc["best_lp_1"]
            rows.append("| %s | %s | %.2f | %.2f | %.2f | %.1f | %.1f | %s, K=%d | %.0f (%.0f … %.0f) | %s, K=%d: %.0f (%+.0f%%) |" % (
                scene, size, o["steady_ms"], e["steady_ms"], e["steady_ms"] / o["steady_ms"],
                o["setup_ms"], e["setup_ms"], b["mode"], b["workers"], b["rate"], b["range"][0], b["range"][1],
                l["mode"], l["workers"], l["rate"], 100 * (l["rate"] / b["rate"] - 1)))
    out = "\n".join(rows) + "\n\n| Scene at 512x512 | Recommended | Images/s | " + " | ".join(
        "at %s's best" % r["scene"].split("/")[-1] for r in study["recommend_512"]) + " |\n|---|---|---|" + "---|" * len(study["recommend_512"]) + "\n"
    for r in study["recommend_512"]:
        rec = r["recommended"]
        shares = []
        for o in r["at_recommended_shape_of"]:
            v = o["share_of_fastest"]
            shares.append("–" if v is None else "%.0f%%" % (100 * v))
        out += "| %s | %s | %.0f | %s |\n" % (r["scene"].split("/")[-1], rec["name"].split(", scene=")[0] if rec else "none",
                                              rec["images_per_second"] if rec else float("nan"), " | ".join(shares))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpus", default="0-3")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--chart-only", action="store_true", help="redraw the chart from study.json")
    parser.add_argument("--tables", action="store_true", help="print the Markdown tables of study.json")
    parser.add_argument("out_dir")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    if args.tables:
        with open(os.path.join(args.out_dir, "study.json")) as f:
            print(tables(json.load(f)), end="")
        return
    if args.chart_only:
        with open(os.path.join(args.out_dir, "study.json")) as f:
            chart(json.load(f), os.path.join(args.out_dir, "scenes.svg"))
        return
    mesh = os.path.abspath(os.path.join(args.out_dir, "torus.obj"))
    torus_obj(mesh)
    study = {"cpus": args.cpus, "runs": args.runs, "load_before": os.getloadavg(), "cells": {}}
    for scene in SCENES:
        for size in SIZES:
            cell = {}
            for backend in BACKENDS:
                runs = [bench_once(args, backend, scene, size, mesh, args.out_dir) for _ in range(args.runs)]
                steady = statistics.median(r[0] for r in runs)
                first = statistics.median(r[1] for r in runs)
                cell[backend] = {"steady_ms": steady, "first_ms": first, "setup_ms": first - steady,
                                 "steady_range_ms": [min(r[0] for r in runs), max(r[0] for r in runs)]}
            cell["scaling"] = scaling(args, scene, size, mesh, args.out_dir)
            study["cells"]["%s %s" % (scene, size)] = cell
            print(scene, size, json.dumps(cell), flush=True)
    study["recommend_512"] = recommend(args, mesh, args.out_dir)
    study["load_after"] = os.getloadavg()
    with open(os.path.join(args.out_dir, "study.json"), "w") as f:
        json.dump(study, f, indent=1)
    chart(study, os.path.join(args.out_dir, "scenes.svg"))


if __name__ == "__main__":
    sys.exit(main())
