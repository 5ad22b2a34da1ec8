"""Splits the frames of a probe run (stream_frames_probe.sh) by what filled them: per view,
per frame, the time of the page's tasks by kind, the rendering step after the frame's
callbacks, what is left (the engine's own work outside those, or waiting), React commits,
DOM nodes added and Markdown worker answers; totals, medians and p95s, and the worst
frames. Usage: split_frames.py PROBE_JSON"""
import json
import sys


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else 0


def in_frame(items, key, start, end):
    return [item for item in items if start <= item[key] < end]


def frame_rows(run, view):
    marks = run["marks"]
    start, end = marks[f"stream-start:{view}"], marks[f"stream-end:{view}"]
    frames = [t for t in run["frames"] if start <= t <= end]
    rows = []
    for before, after in zip(frames, frames[1:]):
        row = {"frame": after - before, "at": before - start}
        for task in in_frame(run["tasks"], "start", before, after):
            row[task["kind"]] = row.get(task["kind"], 0) + task["dur"]
        row["render"] = sum(r["dur"] for r in in_frame(run["renders"], "start", before, after))
        row["commits"] = len([t for t in run["commits"] if before <= t < after])
        row["added"] = sum(m["added"] for m in in_frame(run["mutations"], "t", before, after))
        row["answers"] = len(in_frame(run["answers"], "t", before, after))
        # commitLayout runs inside other tasks: it is not counted twice.
        row["js"] = sum(v for k, v in row.items() if k not in ("frame", "at", "render", "commits", "added", "answers", "commitLayout"))
        row["rest"] = row["frame"] - row["js"] - row["render"]
        rows.append(row)
    return rows, start, marks[f"stream-fed:{view}"], end


def main():
    run = json.load(open(sys.argv[1]))["value"]
    if "error" in run:
        sys.exit(run["error"])
    print(f"{run['result']['chars']} characters; {'; '.join(run['log']) or 'no worker errors'}")
    for view in ("conversation", "plain"):
        rows, start, fed, end = frame_rows(run, view)
        print(f"  {view}: {len(rows)} frames in {end - start:.0f} ms (fed for {fed - start:.0f} ms, revealed {end - fed:.0f} ms later)")
        kinds = sorted({k for row in rows for k in row} - {"at"}, key=lambda k: (k not in ("frame", "js", "render", "rest"), k))
        for kind in kinds:
            values = [row.get(kind, 0) for row in rows]
            print(f"    {kind:14s} total {sum(values):8.0f}  median {pct(values, 0.5):6.1f}  p95 {pct(values, 0.95):6.1f}")
        answers = [a for a in run["answers"] if start <= a["t"] <= end]
        if answers:
            rtt = [a["rtt"] for a in answers]
            print(f"    worker round trip: median {pct(rtt, 0.5):.0f} ms, p95 {pct(rtt, 0.95):.0f} ms; last answer {end - answers[-1]['t']:.0f} ms before the end")
        for row in sorted(rows, key=lambda r: -r["frame"])[:5]:
            spent = {k: round(v) for k, v in row.items() if k not in ("frame", "at", "js", "rest") and v >= 1}
            print(f"    worst: {row['frame']:4.0f} ms at {row['at']:6.0f} ms: {json.dumps(spent)}")
        bench = run["result"][view]["frames"]
        print(f"    as the bench counts: {bench['frames']} frames, median {bench['median']:.0f} ms, p95 {bench['p95']:.0f} ms")


main()
