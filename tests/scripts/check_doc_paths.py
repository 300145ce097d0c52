#!/usr/bin/env python3
"""Keeps the documentation true to the tree.

  check_doc_paths.py SOURCE_DIR

- Every repository path quoted as code (`src/core/game.h`, `tests/layers/`) in
  README.md and docs/*.md exists. A path counts when its first folder is a
  top-level folder of the repository, or a folder of src/ (include style:
  `engine/system.h`). `<name>`, `*` and a capital N before the extension
  (`levelN.txt`) are placeholders that must match at least one file; each
  spelling of `{a,b}` must exist.
  Paths of the build tree or an installation (`build/...`, `P/...`, `~/...`)
  and the data tree's game paths are not checked.
- The README's layout block names only folders that exist, and every folder
  directly under src/ and tools/.

Exit status 1 with one line per fault (file:line: message)."""
import glob
import os
import re
import sys

CODE_SPAN = re.compile(r"`([^`\s]+)`")
FENCE = re.compile(r"^\s*```")


def expand_braces(path):
    m = re.search(r"\{([^{}]*)\}", path)
    if not m:
        return [path]
    out = []
    for part in m.group(1).split(","):
        out += expand_braces(path[: m.start()] + part + path[m.end():])
    return out


def exists(root, rel):
    """True when rel names something in root (each of its {a,b} spellings,
    each placeholder matching at least one file)."""
    for p in expand_braces(rel):
        pattern = re.sub(r"<[^<>]*>", "*", p)
        pattern = re.sub(r"(?<=[a-z])N(?=\.)", "*", pattern)
        full = os.path.join(root, pattern.rstrip("/"))
        if not (glob.glob(full) if any(c in pattern for c in "*?[") else os.path.exists(full)):
            return False
    return True


def base_of(root, path):
    """The folder a quoted path is relative to, or None when it is not checked."""
    if path.startswith(("build", "/", "~", "$", "P/", "http")) or "//" in path:
        return None
    first = path.split("/", 1)[0]
    if not first or first.startswith(".") and first not in (".ci",):
        return None
    if os.path.isdir(os.path.join(root, first)) and not first.startswith("build"):
        return root
    if os.path.isdir(os.path.join(root, "src", first)):
        return os.path.join(root, "src")
    return None


def check_spans(root, rel_file, lines, faults):
    in_fence = False
    for n, line in enumerate(lines, 1):
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        for path in CODE_SPAN.findall(line):
            if "/" not in path:
                continue
            base = base_of(root, path)
            if base is not None and not exists(base, path):
                faults.append(f"{rel_file}:{n}: `{path}` is not in the repository")


def check_layout(root, lines, faults):
    """The README's layout block against the folders of src/ and tools/."""
    try:
        start = next(i for i, l in enumerate(lines) if l.strip() == "## Layout")
        open_at = next(i for i in range(start, len(lines)) if FENCE.match(lines[i]))
        close_at = next(i for i in range(open_at + 1, len(lines)) if FENCE.match(lines[i]))
    except StopIteration:
        faults.append("README.md: no \"## Layout\" section with a code block")
        return
    named = set()
    for n in range(open_at + 1, close_at):
        words = lines[n].split()
        if not words:
            continue
        for path in words[0].split():
            for p in expand_braces(path):
                p = p.rstrip("/")
                named.add(p)
                if not os.path.isdir(os.path.join(root, p)):
                    faults.append(f"README.md:{n + 1}: layout names {p}/, which is not a folder")
    for top in ("src", "tools"):
        for entry in sorted(os.listdir(os.path.join(root, top))):
            folder = f"{top}/{entry}"
            if os.path.isdir(os.path.join(root, folder)) and folder not in named:
                faults.append(f"README.md:{open_at + 1}: layout does not list {folder}/")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    faults = []
    docs = ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))
    for rel_file in docs:
        with open(os.path.join(root, rel_file), encoding="utf-8") as f:
            lines = f.read().splitlines()
        check_spans(root, rel_file, lines, faults)
        if rel_file == "README.md":
            check_layout(root, lines, faults)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
