#!/usr/bin/env bash
# Draws the map of the layers from the build's own description of them: docs/layers.dot from the
# zib_layer calls of CMakeLists.txt, and docs/layers.png from it with Graphviz. Run it after changing a
# layer; the test command fails while docs/layers.dot is out of date.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-layers.py --dot > docs/layers.dot
dot -Tpng -Gdpi=110 docs/layers.dot -o docs/layers.png
echo "docs/layers.dot, docs/layers.png"
