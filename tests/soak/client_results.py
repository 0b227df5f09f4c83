#!/usr/bin/env python3
"""Reads what the proxy soak's clients printed, phase by phase, and sums it up.

    client_results.py PHASE_DIR...

Each folder holds one phase's outputs (proxy_soak.sh's run_phase): plain.out, h1.out, h2.out and
handshakes.out (one JSON line each: requests, errors, first_error), curl-*.out (one HTTP status a
transfer, or "curl N" when curl failed) and misbehaving.out (misbehaving_clients.py's JSON line).
Prints a line per client and phase, a line per kind of misbehaviour over all phases, a line
"FAIL: WHY" for each failure (a failed request or handshake, a status other than 200, a kind that
never reached the proxy or met another reaction than the one it waits for), and last "answered N":
the requests that were answered and so must each have their captured entry.
"""
import json
import os
import sys


def last_json(path):
    with open(path) as out:
        lines = [line for line in out.read().splitlines() if line.strip()]
    try:
        return json.loads(lines[-1])
    except (IndexError, ValueError):
        return None


def main():
    answered = 0
    failures = []
    kinds = {}
    for folder in sys.argv[1:]:
        phase = os.path.basename(folder.rstrip("/"))
        for name in ("plain", "h1", "h2", "handshakes"):
            result = last_json(os.path.join(folder, f"{name}.out"))
            if result is None:
                failures.append(f"{phase} {name}: no result")
                continue
            if name != "handshakes":
                answered += result["requests"]
            if result["errors"]:
                failures.append(f"{phase} {name}: {result['errors']} failed, first: {result['first_error']}")
            print(f"{phase} {name}: {result['requests']} answered, {result['errors']} failed")
        for file in sorted(os.listdir(folder)):
            if not file.startswith("curl-"):
                continue
            with open(os.path.join(folder, file)) as out:
                outcomes = [line.strip() for line in out if line.strip()]
            ok = outcomes.count("200")
            answered += ok
            others = sorted(set(outcomes) - {"200"})
            if others:
                failures.append(f"{phase} {file[:-4]}: outcomes other than 200: "
                                + ", ".join(f"{outcomes.count(o)} x {o}" for o in others))
            print(f"{phase} {file[:-4]}: {ok} answered")
        result = last_json(os.path.join(folder, "misbehaving.out"))
        if result is None:
            failures.append(f"{phase} misbehaving: no result")
            continue
        answered += result["answered"]
        if result["failed_good"]:
            failures.append(f"{phase} misbehaving: {result['failed_good']} good requests failed")
        for kind, count in result["kinds"].items():
            total = kinds.setdefault(kind, {"tried": 0, "reached": 0, "other": 0, "first_other": ""})
            for key in ("tried", "reached", "other"):
                total[key] += count[key]
            total["first_other"] = total["first_other"] or count["first_other"]
    for kind, total in kinds.items():
        print(f"misbehaving {kind}: {total['reached']} of {total['tried']} reached the proxy")
        if total["reached"] == 0:
            failures.append(f"misbehaving {kind}: never reached the proxy")
        if total["other"]:
            failures.append(f"misbehaving {kind}: {total['other']} other reactions, first: {total['first_other']}")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"answered {answered}")


if __name__ == "__main__":
    main()
