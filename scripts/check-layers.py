#!/usr/bin/env python3
# Fails when a source file includes what its layer may not use: a header of a higher layer, or a system
# header of a library its layer does not link (GL, GLFW, X11, SQLite, CLI11, stb). Each failure names the
# file, the line, the include and the rule it breaks. The layers and what each may use are the ones the
# top CMakeLists.txt builds as targets; docs/architecture.md explains them.
#
# Usage: scripts/check-layers.py [REPO_DIR]
import os
import re
import sys

# Layer name -> (paths it owns, relative to the repository; the lower layers it may use; the system
# header prefixes it may include beyond the C++ library, POSIX and glm).
LAYERS = {
    "process": (["src/process/"], [], []),
    "world": (["src/world/", "src/coord.hpp", "src/simplex.hpp", "src/voxel_grid.hpp",
               "src/util/camera.hpp", "src/util/collisionCheckers.hpp", "src/util/volumes.hpp",
               "src/zib/"], [], []),
    "threading": (["src/threading/"], [], []),
    "streaming": (["src/streaming/"], ["world", "threading"], []),
    "saving": (["src/saving/"], ["world", "threading"], ["sqlite3.h"]),
    "rendering": (["src/rendering/", "src/util/glfw_window.hpp", "VORR/src/"],
                  ["world", "threading", "streaming", "process"],
                  ["epoxy/", "GLFW/", "stb_image.h", "stb/"]),
    "game": (["src/game/", "src/application.hpp", "src/main.cpp"],
             ["world", "threading", "streaming", "saving", "rendering", "process"],
             ["epoxy/", "GLFW/", "X11/", "CLI/"]),
}

# System headers that belong to one of the libraries the layers keep apart; anything else outside the
# project (the C++ library, POSIX, glm) any layer may include.
GUARDED = ["epoxy/", "GL/", "GLES", "GLFW/", "X11/", "sqlite3", "CLI/", "stb_image", "stb/"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    for name, (owned, _, _) in LAYERS.items():
        if any(path == p or (p.endswith("/") and path.startswith(p)) for p in owned):
            return name
    return None


def project_header(repo, including_file, name):
    """The repository path an include names, or None when it is not one of the project's headers."""
    candidates = [os.path.join("src", name), name,
                  os.path.normpath(os.path.join(os.path.dirname(including_file), name))]
    for c in candidates:
        if os.path.isfile(os.path.join(repo, c)):
            return c
    return None


def check(repo):
    failures = []
    checked = 0
    for top in ("src", "VORR/src"):
        for folder, _, files in os.walk(os.path.join(repo, top)):
            for f in sorted(files):
                if not f.endswith((".hpp", ".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(folder, f), repo)
                layer = layer_of(path)
                if layer is None:
                    failures.append(f"{path}: belongs to no layer (add it to a layer in CMakeLists.txt, "
                                    f"scripts/check-layers.py and docs/architecture.md)")
                    continue
                checked += 1
                _, uses, system = LAYERS[layer]
                with open(os.path.join(repo, path), encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        name = m.group(2)
                        own = project_header(repo, path, name) if m.group(1) == '"' else None
                        if own is not None:
                            target = layer_of(own)
                            if target is not None and target != layer and target not in uses:
                                failures.append(
                                    f"{path}:{number}: includes {name} of the {target} layer; the {layer} "
                                    f"layer may use only {', '.join(uses) or 'itself'}")
                            continue
                        if any(name.startswith(g) for g in GUARDED) and \
                                not any(name.startswith(s) for s in system):
                            failures.append(f"{path}:{number}: includes <{name}>; the {layer} layer may not "
                                            f"use that library")
    return checked, failures


def main(argv):
    repo = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    checked, failures = check(repo)
    for f in failures:
        print(f"check-layers: {f}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-layers: {checked} files keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
