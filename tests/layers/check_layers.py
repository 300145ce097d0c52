#!/usr/bin/env python3
"""Checks that every #include "..." in src/ and tools/ follows the allowed layer
edges, that the game never includes a third-party header of the engine, and
that the game's tests (tests/<game layer>[_gl]) keep to the engine's public
headers, the virtual backend and the file formats.

  check_layers.py SOURCE_DIR [BUILD_DIR]

With BUILD_DIR it also checks that the data tree's build step depends on every
project file the asset generator and the level compiler include.
Exit status 1 with one line per fault (file:line: message)."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
GAME = ("core", "world", "hud", "combat", "tanks", "screens", "app")
# The project's third-party libraries: their headers only where the table allows.
THIRD_PARTY = re.compile(r"^(SDL|GL/|GL\.|X11/|png\.h|jpeglib|vorbis/|ogg/|ft2build|freetype|zlib|enet/)")
PUBLIC = {"engine/engine.h", "engine/system.h"}


def read_table(path):
    table, third = {}, {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            layer, _, rest = line.partition(":")
            if layer.startswith("thirdparty "):
                third[layer.split()[1]] = rest.split()
                continue
            targets = rest.split()
            table[layer.strip()] = [] if targets == ["(none)"] else targets
    return table, third


def layer_of(rel, table):
    """The longest listed prefix of a path relative to src/ (or tools/...)."""
    best = None
    for layer in table:
        if rel == layer or rel.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def allowed(src_layer, target, table):
    if target in PUBLIC:
        if src_layer in PUBLIC:
            return False
        return "engine-public" in table[src_layer] or src_layer.startswith("engine") \
            or "engine" in table[src_layer]
    tgt_layer = layer_of(target, table)
    if tgt_layer is None:
        return False
    if tgt_layer == src_layer:
        return True
    for t in table[src_layer]:
        if t == "engine-public":
            continue
        if tgt_layer == t or tgt_layer.startswith(t + "/") or target == t:
            return True
    return False


def project_files(root):
    for top in ("src", "tools"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp", ".cc")):
                    yield os.path.join(dirpath, name)


def third_party_allowed(src_layer, target, third):
    layer = src_layer
    while layer:
        if layer in third:
            return any(target.startswith(p) for p in third[layer])
        layer = layer.rpartition("/")[0]
    return False


def test_layer(rel):
    """'tests/game' for a file of a game test folder, else None (engine and tool
    tests may reach into what they test)."""
    parts = rel.split("/")
    if len(parts) < 3 or parts[0] != "tests":
        return None
    folder = parts[1][:-3] if parts[1].endswith("_gl") else parts[1]
    return "tests/game" if folder in GAME else None


def check_tests(root, table):
    faults = []
    rules = table["tests/game"]
    for dirpath, _, files in os.walk(os.path.join(root, "tests")):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if test_layer(rel) is None:
                continue
            with open(path, errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) == "<" or "/" not in m.group(2):
                        continue
                    target = m.group(2)
                    if os.path.isfile(os.path.join(root, "tests", target)):
                        continue  # the tests' own headers
                    if target in PUBLIC or target in rules:
                        continue
                    tgt_layer = layer_of(target, table)
                    if tgt_layer in rules:
                        continue
                    faults.append(f"{rel}:{n}: a game test may not include \"{target}\" "
                                  f"(use the public engine headers, engine/inspect.h or the "
                                  f"virtual backend)")
    return faults


def check_includes(root, table, third):
    faults = []
    for path in project_files(root):
        rel = os.path.relpath(path, root)
        key = rel[len("src/"):] if rel.startswith("src/") else rel
        src_layer = layer_of(key, table)
        if src_layer is None:
            faults.append(f"{rel}:1: file in no layer of allowed_edges.txt")
            continue
        with open(path, errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == "<":
                    if THIRD_PARTY.match(target) and not third_party_allowed(src_layer, target,
                                                                             third):
                        faults.append(f"{rel}:{n}: '{src_layer}' may not include the "
                                      f"third-party header <{target}>")
                    continue
                if "/" not in target:
                    continue  # a file of the same folder
                if not allowed(src_layer, target, table):
                    faults.append(f"{rel}:{n}: '{src_layer}' may not include \"{target}\" "
                                  f"(layer '{layer_of(target, table)}')")
    return faults


def resolve(root, including, target):
    for base in (os.path.dirname(including), os.path.join(root, "src"),
                 os.path.join(root, "tools")):
        cand = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(cand):
            return cand
    return None


def check_data_stamp(root, build):
    ninja = os.path.join(build, "build.ninja")
    if not os.path.isfile(ninja):
        return [f"{ninja}:1: not found"]
    text = open(ninja).read().replace("$\n", " ")
    edge = next((l for l in text.splitlines()
                 if l.startswith("build ") and "data.stamp" in l.split("|")[0].split(":")[0]),
                None)
    if edge is None:
        return [f"{ninja}:1: no build step makes data.stamp"]
    deps = {os.path.normpath(os.path.join(build, d)) for d in edge.split()}
    seen, todo = set(), []
    for folder in ("tools/assetgen", "tools/mapc"):
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".cpp", ".h")):
                todo.append(os.path.join(root, folder, name))
    faults = []
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        with open(path, errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and m.group(1) == '"':
                    found = resolve(root, path, m.group(2))
                    if found:
                        todo.append(found)
    for path in sorted(seen):
        if path not in deps and os.path.normpath(path) not in deps:
            faults.append(f"{os.path.relpath(path, root)}:1: the data tree does not "
                          f"depend on this file, which the asset generator compiles")
    return faults


def main():
    root = os.path.abspath(sys.argv[1])
    table, third = read_table(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "allowed_edges.txt"))
    faults = check_includes(root, table, third) + check_tests(root, table)
    if len(sys.argv) > 2:
        faults += check_data_stamp(root, os.path.abspath(sys.argv[2]))
    for f in faults:
        print(f)
    print(f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
