"""scripts/check-layering on a small tree of its own: what it refuses and what it lets through."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "check-layering")

# The headers the includes below name, so every top folder of a real tree is there.
HEADERS = ["src/app/start.hpp", "tests/support/helper.hpp", "common/json.hpp", "proxy/server.hpp",
           "ios/plist.hpp"]

# (folder of the including file, its include line, refused)
CASES = [
    ("proxy", "#include <src/app/start.hpp>", True),
    ("ios", "#  include  <tests/support/helper.hpp>", True),
    ("common", "#include <proxy/server.hpp>", True),
    ("proxy", "#include <proxy/../src/app/start.hpp>", True),
    ("proxy", '#include "src/app/start.hpp"', True),
    ("common", '#include "ios/plist.hpp"', True),
    ("proxy", '#include "../src/app/start.hpp"', True),
    # Headers of the system and of other libraries, and what the layering allows.
    ("proxy", "#include <vector>", False),
    ("proxy", "#include <boost/asio.hpp>", False),
    ("ios", "#include <plist/plist.h>", False),
    ("proxy", "#include <common/json.hpp>", False),
    ("ios", '#include "proxy/server.hpp"', False),
    ("src", "#include <proxy/server.hpp>", False),
    ("proxy", "// #include <src/app/start.hpp>", False),
]


def run_on(cases):
    """Runs the script in a fresh git tree with one file per case; answers (exit code, stderr)."""
    with tempfile.TemporaryDirectory(prefix="layering-") as tree:
        files = {path: "" for path in HEADERS}
        files["scripts/check-layering"] = open(SCRIPT).read()
        for number, (folder, line, _) in enumerate(cases):
            files[f"{folder}/case{number}.cpp"] = line + "\n"
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", tree], check=True, timeout=30)
        subprocess.run(["git", "-C", tree, "add", "-A"], check=True, timeout=30)
        done = subprocess.run(["bash", os.path.join(tree, "scripts", "check-layering")], capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stderr


class CheckLayeringTest(unittest.TestCase):
    def test_reports_exactly_the_includes_that_cross_the_layers(self):
        code, errors = run_on(CASES)
        self.assertEqual(code, 1, errors)
        reported = set(re.findall(r"^layering: (\S+):1 includes (\S+) ", errors, re.MULTILINE))
        expected = {(f"{folder}/case{number}.cpp", re.search(r'[<"].*[>"]', line).group())
                    for number, (folder, line, refused) in enumerate(CASES) if refused}
        self.assertEqual(reported, expected, errors)

    def test_passes_a_tree_that_keeps_the_layers(self):
        code, errors = run_on([case for case in CASES if not case[2]])
        self.assertEqual((code, errors), (0, ""))


if __name__ == "__main__":
    unittest.main()
