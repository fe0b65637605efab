#!/usr/bin/env python3
"""The include graph of the source tree: which folders include which, the layers they make, the
includes that run up from a lower layer to a higher one, and the loops of files that include
each other (a header and its source counted as one module).

    tools/include_graph.py [ROOT]          prints the summary
    tools/include_graph.py --check [ROOT]  also exits 1 on an include running up or a loop
"""
import os
import re
import sys
from collections import defaultdict

# The intended order, lowest first: a unit may include its own layer and those below it. A unit
# is a top-level folder, or a module of the kept system named by its path: the kept system's
# parts build on one another across its folders (the device access reads the application state
# record; the start-up in app/ starts the flows), so its units are its parts, not its folders.
LAYERS = [
    ["contract"],
    ["platform"],
    ["bridge", "sat", "emulator"],
    ["helper"],
    ["device/SecurityStatus"],
    ["app/GlobalState", "app/InterfaceNames", "app/ExitStatus"],
    ["device"],
    ["flows"],
    ["app"],
    ["startup"],
    ["tools", "tests", "bench", "fuzz", "demo"],
]
SEARCH = ["", "platform", "contract", "tests/support"]
INCLUDE = re.compile(r'^\s*#\s*include\s+[<"]([^>"]+)[>"]', re.M)


def sources(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if not os.path.isdir(path) or top.startswith((".", "build")):
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = [d for d in dirs if d != "corpus"]
            for name in files:
                if name.endswith((".cpp", ".h", ".c")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, including, name):
    for base in [os.path.dirname(including)] + SEARCH:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def graph(root):
    edges = set()
    for path in sources(root):
        with open(os.path.join(root, path), errors="replace") as text:
            for name in INCLUDE.findall(text.read()):
                target = resolve(root, path, name)
                if target and target != path:
                    edges.add((path, target))
    return edges


def top(path):
    return path.split("/", 1)[0]


def unit(path):
    name = os.path.splitext(path)[0]
    for group in LAYERS:
        for prefix in group:
            if "/" in prefix and name == prefix:
                return prefix
    return top(path)


def module(path):
    return os.path.splitext(path)[0]


def strongly_connected(nodes, edges):
    index, low, stack, on, result, counter = {}, {}, [], set(), [], [0]
    succ = defaultdict(set)
    for a, b in edges:
        succ[a].add(b)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in succ[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                result.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), "..")
    edges = graph(root)
    layer = {u: i for i, group in enumerate(LAYERS) for u in group}
    folders = sorted({top(p) for p in sources(root)})
    unit_edges = defaultdict(int)
    for a, b in edges:
        if unit(a) != unit(b):
            unit_edges[(unit(a), unit(b))] += 1
    up = sorted(
        (a, b)
        for a, b in edges
        if layer.get(unit(a), len(LAYERS)) < layer.get(unit(b), len(LAYERS))
    )
    module_edges = {(module(a), module(b)) for a, b in edges if module(a) != module(b)}
    loops = strongly_connected({m for e in module_edges for m in e}, module_edges)
    unit_loops = strongly_connected({u for e in unit_edges for u in e}, set(unit_edges))
    print(f"folders with sources: {len(folders)}: {' '.join(folders)}")
    print("layers (lowest first): " + " < ".join("/".join(g) for g in LAYERS))
    print("includes between units:")
    for (a, b), n in sorted(unit_edges.items()):
        print(f"  {a} -> {b}: {n}")
    print(f"includes running up from a lower layer: {len(up)}")
    for a, b in up:
        print(f"  {a} -> {b}")
    print(f"units that include each other in a loop: {len(unit_loops)}")
    for g in unit_loops:
        print("  " + " <-> ".join(g))
    print(f"modules that include each other in a loop: {len(loops)}")
    for g in loops:
        print("  " + " <-> ".join(g))
    return 1 if check and (up or loops or unit_loops) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
