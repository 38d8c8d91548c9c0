#!/usr/bin/env python3
"""Fails, naming the file and line, when a product source includes a folder it
may not: platform <- engine <- bridge <- plugin <- editor, with updates on
platform alone and used by the editor only. Inside editor/, theme/ includes no
other editor folder, no folder includes window/, and no two editor folders
include each other."""
import pathlib
import re
import sys

# What each top folder may include besides itself.
ALLOWED = {
    "platform": [],
    "engine": ["platform"],
    "bridge": ["platform", "engine"],
    "plugin": ["platform", "engine", "bridge"],
    "updates": ["platform"],
    "editor": ["platform", "engine", "bridge", "plugin", "updates"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def includes(root: pathlib.Path):
    """(file, line number, included path) for every quoted include."""
    for folder in ALLOWED:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".c"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match:
                    yield path.relative_to(root), number, match.group(1)


def editor_folder(parts) -> str | None:
    """The editor folder (e.g. "theme") of a path below editor/, if any."""
    return parts[1] if len(parts) > 2 and parts[0] == "editor" else None


def check(root: pathlib.Path) -> list[str]:
    problems = []
    found = list(includes(root))
    edges = {}  # (from editor folder, to editor folder) -> first place seen

    for path, number, target in found:
        here = f"{path}:{number}"
        source, target_parts = path.parts, target.split("/")
        top, target_top = source[0], target_parts[0]
        if target_top in ALLOWED and target_top != top and target_top not in ALLOWED[top]:
            problems.append(f"{here}: {top}/ includes {target}")
            continue
        mine, theirs = editor_folder(source), editor_folder(target_parts)
        if mine is None or theirs is None or mine == theirs:
            continue
        if mine == "theme":
            problems.append(f"{here}: editor/theme/ includes {target}")
        elif theirs == "window":
            problems.append(f"{here}: editor/{mine}/ includes {target}")
        else:
            edges.setdefault((mine, theirs), here)

    for (a, b), here in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{here}: editor/{a}/ and editor/{b}/ include each other "
                            f"(also {edges[(b, a)]})")
    return problems


def self_test() -> bool:
    """The check must name each kind of bad include and pass the good ones."""
    import tempfile
    files = {
        "bridge/Ok.h": '#include "engine/Low.h"\n#include "bridge/Same.h"\n',
        "engine/Bad.cpp": '// x\n  #include "plugin/High.h"\n',
        "updates/Ok.cpp": '#include "platform/Low.h"\n',
        "updates/Bad.cpp": '#include "bridge/Rest.h"\n',
        "plugin/Bad.cpp": '#include "updates/Checker.h"\n',
        "editor/window/Ok.cpp": '#include "editor/tune/Page.h"\n#include "updates/Checker.h"\n',
        "editor/tune/Ok.cpp": '#include "editor/theme/Theme.h"\n#include "editor/bands/Edit.h"\n',
        "editor/theme/Bad.cpp": '#include "editor/theme/Own.h"\n#include "editor/tune/Page.h"\n',
        "editor/palette/Bad.cpp": '#include "editor/window/Editor.h"\n',
        "editor/setup/Bad.cpp": '#include "editor/routing/Matrix.h"\n',
        "editor/routing/Bad.cpp": '\n#include "editor/setup/Pairing.h"\n',
    }
    expected = [
        "engine/Bad.cpp:2: engine/ includes plugin/High.h",
        "updates/Bad.cpp:1: updates/ includes bridge/Rest.h",
        "plugin/Bad.cpp:1: plugin/ includes updates/Checker.h",
        "editor/theme/Bad.cpp:2: editor/theme/ includes editor/tune/Page.h",
        "editor/palette/Bad.cpp:1: editor/palette/ includes editor/window/Editor.h",
        "editor/routing/Bad.cpp:2: editor/routing/ and editor/setup/ include each other "
        "(also editor/setup/Bad.cpp:1)",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        got = check(root)
        if sorted(got) != sorted(expected):
            print("\n".join(["expected:"] + expected + ["got:"] + got))
            return False
        return True


if __name__ == "__main__":
    if not self_test():
        print("the include check itself is broken")
        sys.exit(2)
    problems = check(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)
