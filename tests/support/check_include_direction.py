#!/usr/bin/env python3
"""Fails, naming the file and line, when a product source includes a folder
above its own: platform <- engine <- bridge <- plugin <- editor."""
import pathlib
import re
import sys

ORDER = ["platform", "engine", "bridge", "plugin", "editor"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for level, folder in enumerate(ORDER):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".c"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/")[0]
                if target in ORDER and ORDER.index(target) > level:
                    problems.append(f"{path.relative_to(root)}:{number}: {folder}/ includes {match.group(1)}")
    return problems


def self_test() -> bool:
    """The check must name an upward include and pass a downward one."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for folder in ORDER:
            (root / folder).mkdir()
        (root / "bridge" / "Ok.h").write_text('#include "engine/Low.h"\n#include "bridge/Same.h"\n')
        (root / "engine" / "Bad.cpp").write_text('// x\n  #include "plugin/High.h"\n')
        return check(root) == ['engine/Bad.cpp:2: engine/ includes plugin/High.h']


if __name__ == "__main__":
    if not self_test():
        print("the include check itself is broken")
        sys.exit(2)
    problems = check(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)
