"""Each folder of src/ is one layer, and a file includes only from its own
layer or from one below it; no two files (a .cpp and its .hpp counted as
one) and no two folders include each other, however far round.

usage: check_layers.py SRC_DIR
Prints each offending include or cycle and exits 1; 0 when there is none.
"""
import os
import re
import sys

# Lowest first. A layer may include any layer of a lower rank; layers of
# one rank know nothing of each other.
RANKS = {"base": 0, "console": 1, "image": 1, "terminal": 2, "form": 2, "cli": 3}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(src):
    """{unit: set of units it includes}, a unit being folder/stem."""
    graph = {}
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".hpp", ".hpp.in")):
                continue
            path = os.path.join(folder, name)
            unit = unit_of(os.path.relpath(path, src))
            with open(path, encoding="utf-8") as f:
                text = f.read()
            graph.setdefault(unit, set())
            for inc in INCLUDE.findall(text):
                if os.path.exists(os.path.join(src, inc)) or os.path.exists(
                        os.path.join(src, inc + ".in")):
                    target = unit_of(inc)
                    if target != unit:
                        graph[unit].add(target)
    return graph


def unit_of(rel):
    stem = rel
    for ext in (".hpp.in", ".cpp", ".hpp"):
        if stem.endswith(ext):
            stem = stem[: -len(ext)]
    return stem


def layer_of(unit):
    return unit.split("/")[0] if "/" in unit else ""


def cycles(graph):
    """Each strongly connected set of more than one node, as a sorted list."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    src = sys.argv[1]
    graph = units(src)
    faults = []
    for unit, targets in sorted(graph.items()):
        layer = layer_of(unit)
        if layer not in RANKS:
            faults.append(f"{unit}: not in a layer's folder ({', '.join(RANKS)})")
            continue
        for t in sorted(targets):
            to = layer_of(t)
            if to != layer and RANKS.get(to, 99) >= RANKS[layer]:
                faults.append(f"{unit} includes {t}: {to or 'src'} is not below {layer}")
    for comp in cycles(graph):
        faults.append("include cycle between files: " + " <-> ".join(comp))
    folders = {}
    for unit, targets in graph.items():
        for t in targets:
            if layer_of(t) != layer_of(unit):
                folders.setdefault(layer_of(unit), set()).add(layer_of(t))
    for comp in cycles(folders):
        faults.append("include cycle between folders: " + " <-> ".join(comp))
    for f in faults:
        print("FAIL " + f)
    print(f"{len(graph)} files (a .cpp and its .hpp as one) in {len(RANKS)} layers checked")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
