#!/usr/bin/env python3
# Fails when a source file includes what its layer may not use: a header of a higher layer, a system
# header of a library its layer does not link (GL, GLFW, X11, SQLite, CLI11, stb, OpenSSL, libsodium,
# FreeType, HarfBuzz, Dear ImGui), or, within a layer, a header that includes it (BELOW_WITHIN).
# Each failure names the file, the line, the include and the rule it breaks. The layers and what each
# may use are read from the zib_layer calls of the top CMakeLists.txt, which builds them as targets;
# docs/architecture.md explains them.
#
# Usage: scripts/check-layers.py [REPO_DIR]
#        scripts/check-layers.py --dot [REPO_DIR]   prints the layers as a Graphviz graph
import os
import re
import sys

# The system headers that the libraries of a layer's link line bring.
LIBRARY_HEADERS = {
    "glm::glm": ["glm/"],
    "SQLite::SQLite3": ["sqlite3.h"],
    "PkgConfig::epoxy": ["epoxy/"],
    "glfw": ["GLFW/"],
    "zib::stb_image": ["stb_image.h", "stb/"],
    "CLI11::CLI11": ["CLI/"],
    "X11::X11": ["X11/"],
    "OpenSSL::SSL": ["openssl/"],
    "OpenSSL::Crypto": ["openssl/"],
    "PkgConfig::sodium": ["sodium.h", "sodium/"],
    "PkgConfig::freetype": ["ft2build.h", "freetype/"],
    "PkgConfig::harfbuzz": ["hb.h", "hb-"],
    "PkgConfig::imgui": ["imgui.h", "imgui_", "backends/imgui_"],
}

LAYER_CALL = re.compile(r"^zib_layer\(([^)]*)\)", re.M)


def read_layers(repo):
    """Layer name -> (paths it owns, layers below it it may use, system header prefixes it may include),
    read from the zib_layer calls of the top CMakeLists.txt, uses followed through."""
    with open(os.path.join(repo, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    layers = {}
    for call in LAYER_CALL.finditer(text):
        words = call.group(1).split()
        name, part, parts = words[0], None, {"PATHS": [], "USES": [], "LIBS": []}
        for w in words[1:]:
            if w in parts:
                part = w
            elif part:
                parts[part].append(w)
        uses = set()
        libs = list(parts["LIBS"])
        for lower in parts["USES"]:
            uses.add(lower)
            uses |= layers[lower][1]
            libs += layers[lower][3]
        system = [h for lib in libs for h in LIBRARY_HEADERS.get(lib, [])]
        owned = [p + "/" if not os.path.splitext(p)[1] else p for p in parts["PATHS"]]
        layers[name] = (owned, uses, system, libs)
        DIRECT[name] = (parts["PATHS"], parts["USES"], parts["LIBS"])
    return {name: (owned, uses, system) for name, (owned, uses, system, _) in layers.items()}


# Layer name -> (its paths, the layers it names in USES, the libraries it names in LIBS), in the order
# of CMakeLists.txt; filled by read_layers, for the picture.
DIRECT = {}


def dot(repo):
    """The layers as a Graphviz graph, highest on top: each layer with its folders, an arrow to each
    layer it uses, and the libraries it links."""
    read_layers(repo)
    lines = ["// Made by scripts/check-layers.py --dot from the zib_layer calls of CMakeLists.txt;",
             "// scripts/draw-layers.sh draws it into docs/layers.png.",
             "digraph layers {",
             '  graph [rankdir=BT, fontname="DejaVu Sans", nodesep=0.3, ranksep=0.45];',
             '  node [shape=box, style="rounded,filled", fillcolor="#eef3fb", fontname="DejaVu Sans", fontsize=11];',
             '  edge [color="#445566"];']
    libraries = []
    for name, (paths, uses, libs) in DIRECT.items():
        label = "\\n".join([name] + paths)
        lines.append(f'  "{name}" [label="{label}"];')
        for lower in uses:
            lines.append(f'  "{name}" -> "{lower}";')
        for lib in libs:
            if lib not in libraries:
                libraries.append(lib)
            lines.append(f'  "{name}" -> "{lib}" [style=dashed, color="#999999"];')
    for lib in libraries:
        lines.append(f'  "{lib}" [shape=ellipse, fillcolor="#f4f4f4", fontsize=10];')
    lines.append("}")
    return "\n".join(lines) + "\n"


# System headers that belong to one of the libraries the layers keep apart; anything else outside the
# project (the C++ library, POSIX) any layer may include.
GUARDED = ["glm/", "epoxy/", "GL/", "GLES", "GLFW/", "X11/", "sqlite3", "CLI/", "stb_image", "stb/",
           "openssl/", "sodium", "ft2build.h", "freetype/", "hb.h", "hb-",
           "imgui", "backends/"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Within a layer, the headers that another includes come below it and never include it back: (the files
# a rule binds, the headers they may not include, why).
BELOW_WITHIN = [
    ("src/world/", "src/voxel_grid.hpp", "the grid includes the world's headers, never the other way"),
    ("src/application.hpp", "src/game/", "the game's headers include the application, never the other way"),
]


def layer_of(layers, path):
    for name, (owned, _, _) in layers.items():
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
    layers = read_layers(repo)
    failures = []
    checked = 0
    for top in ("src", "VORR/src"):
        for folder, _, files in os.walk(os.path.join(repo, top)):
            for f in sorted(files):
                if not f.endswith((".hpp", ".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(folder, f), repo)
                layer = layer_of(layers, path)
                if layer is None:
                    failures.append(f"{path}: belongs to no layer (add it to a zib_layer of CMakeLists.txt "
                                    f"and to docs/architecture.md)")
                    continue
                checked += 1
                _, uses, system = layers[layer]
                with open(os.path.join(repo, path), encoding="utf-8") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        name = m.group(2)
                        own = project_header(repo, path, name) if m.group(1) == '"' else None
                        if own is not None:
                            for bound, above, why in BELOW_WITHIN:
                                if (path == bound or (bound.endswith("/") and path.startswith(bound))) and \
                                        (own == above or (above.endswith("/") and own.startswith(above))):
                                    failures.append(f"{path}:{number}: includes {name}: {why}")
                            target = layer_of(layers, own)
                            if target is not None and target != layer and target not in uses:
                                failures.append(
                                    f"{path}:{number}: includes {name} of the {target} layer; the {layer} "
                                    f"layer may use only {', '.join(sorted(uses)) or 'itself'}")
                            continue
                        if any(name.startswith(g) for g in GUARDED) and \
                                not any(name.startswith(s) for s in system):
                            failures.append(f"{path}:{number}: includes <{name}>; the {layer} layer may not "
                                            f"use that library")
    return checked, failures


def main(argv):
    args = argv[1:]
    want_dot = "--dot" in args
    args = [a for a in args if a != "--dot"]
    repo = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if want_dot:
        sys.stdout.write(dot(repo))
        return 0
    checked, failures = check(repo)
    for f in failures:
        print(f"check-layers: {f}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-layers: {checked} files keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
