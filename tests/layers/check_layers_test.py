#!/usr/bin/env python3
# The layer check on small trees: what it must refuse, naming the rule, and what it must let through.
import importlib.util
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
script = importlib.util.spec_from_file_location(
    "check_layers", os.path.join(HERE, "..", "..", "scripts", "check-layers.py"))
check_layers = importlib.util.module_from_spec(script)
script.loader.exec_module(check_layers)


def tree(files):
    repo = tempfile.mkdtemp()
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(repo, path)), exist_ok=True)
        with open(os.path.join(repo, path), "w") as f:
            f.write(text)
    return repo


BASE = {
    "CMakeLists.txt": """
zib_layer(world PATHS src/world src/coord.hpp src/voxel_grid.hpp LIBS glm::glm)
zib_layer(saving PATHS src/saving USES world LIBS SQLite::SQLite3)
zib_layer(rendering PATHS src/rendering USES world
                    LIBS PkgConfig::epoxy glfw)
zib_layer(game PATHS src/game src/application.hpp USES rendering saving)
""",
    "src/coord.hpp": "#pragma once\n#include <glm/vec3.hpp>\n",
    "src/world/frustum.hpp": '#pragma once\n#include "coord.hpp"\n',
    "src/voxel_grid.hpp": '#pragma once\n#include "world/frustum.hpp"\n',
    "src/application.hpp": '#pragma once\n#include "rendering/texture_table.hpp"\n',
    "src/game/block_editing.hpp": '#pragma once\n#include "application.hpp"\n',
    "src/rendering/texture_table.hpp": '#pragma once\n#include <epoxy/gl.h>\n#include "world/frustum.hpp"\n',
    "src/saving/world_file.hpp": '#pragma once\n#include <sqlite3.h>\n#include "coord.hpp"\n',
    "src/game/hud.hpp": ('#pragma once\n#include "rendering/texture_table.hpp"\n#include "saving/world_file.hpp"\n'
                         '#include "world/frustum.hpp"\n#include <glm/vec3.hpp>\n'),  # through the layers it uses
}


class CheckLayers(unittest.TestCase):
    def test_the_allowed_tree_passes(self):
        checked, failures = check_layers.check(tree(BASE))
        self.assertEqual(failures, [])
        self.assertEqual(checked, len(BASE) - 1)

    def test_each_broken_rule_is_named(self):
        cases = [
            ("a world header includes a rendering header", "src/world/frustum.hpp",
             '#include "rendering/texture_table.hpp"\n', "the world layer may use only itself"),
            ("a world header includes GLFW", "src/world/frustum.hpp",
             "#include <GLFW/glfw3.h>\n", "<GLFW/glfw3.h>; the world layer may not use that library"),
            ("saving includes GL", "src/saving/world_file.hpp",
             "#include <epoxy/gl.h>\n", "the saving layer may not use that library"),
            ("rendering includes saving", "src/rendering/texture_table.hpp",
             '#include "saving/world_file.hpp"\n', "of the saving layer; the rendering layer may use only"),
            ("the world core includes SQLite", "src/coord.hpp",
             "#include <sqlite3.h>\n", "the world layer may not use that library"),
            ("rendering includes SQLite", "src/rendering/texture_table.hpp",
             "#include <sqlite3.h>\n", "the rendering layer may not use that library"),
            ("a file in no layer", "src/elsewhere/thing.hpp", "#pragma once\n", "belongs to no layer"),
            ("a world header includes the grid that includes it", "src/world/frustum.hpp",
             '#include "voxel_grid.hpp"\n', "the grid includes the world's headers, never the other way"),
            ("the application includes a game header", "src/application.hpp",
             '#include "game/block_editing.hpp"\n', "the game's headers include the application"),
        ]
        for name, path, added, expected in cases:
            with self.subTest(name):
                files = dict(BASE)
                files[path] = files.get(path, "") + added
                _, failures = check_layers.check(tree(files))
                self.assertEqual(len(failures), 1, failures)
                self.assertIn(path, failures[0])
                self.assertIn(expected, failures[0])


if __name__ == "__main__":
    unittest.main()
