"""scripts/layers on small scratch trees: each include that crosses a layer fails the
check and is named; the includes each layer may make pass."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

LAYERS = Path(__file__).resolve().parents[2] / "scripts" / "layers"

# (the including file, the include line, whether the check must fail)
CASES = [
    ("platform/machine.h", '#include "platform/host/console.h"', True),
    ("platform/video.cpp", '#include "platform/hostio/rawline.h"', True),
    ("platform/machine.cpp", '#include "platform/sim/simmachine.h"', True),
    ("platform/filetable.cpp", "#include <termios.h>", True),
    ("platform/video.cpp", "#include <SDL2/SDL.h>", True),
    ("platform/video.cpp", "#include <SDL.h>", True),
    ("platform/machine.cpp", '#include "common/glyphs.h"', True),
    ("common/printer.cpp", '#include "platform/host/console.h"', True),
    ("emulator/zorp.cpp", '#include "platform/sim/simmachine.h"', True),
    ("platform/host/hostmachine.cpp", '#include "platform/sim/simmachine.h"', True),
    ("platform/host/console.cpp", '#include "common/glyphs.h"', True),
    ("viewer/zorplog.cpp", '#include "tests/support/harness.h"', True),
    ("platform/filetable.cpp", "#include <fcntl.h>", False),
    ("platform/machine.cpp", '#include "platform/bios.h"', False),
    ("platform/host/console.cpp", '#include "platform/machine.h"', False),
    ("platform/host/console.cpp", "#include <termios.h>", False),
    ("platform/host/lines/device.cpp", '#include "platform/hostio/rawline.h"', False),
    ("platform/sim/simmachine.cpp", '#include "platform/bios.h"', False),
    ("emulator/zorp.cpp", '#include "platform/host/hostmachine.h"', False),
    ("tools/zorpsend/line.cpp", '#include "platform/hostio/rawline.h"', False),
    ("fuzz/emulator_run.cpp", '#include "platform/sim/simmachine.h"', False),
    ("platform/machine.cpp", '#include "neighbour.h"', False),
]


def run(tree):
    return subprocess.run([sys.executable, "-B", str(LAYERS), str(tree)], capture_output=True, text=True,
                          env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})


class Layers(unittest.TestCase):
    def test_each_include(self):
        for name, include, fails in CASES:
            with self.subTest(file=name, include=include), tempfile.TemporaryDirectory() as scratch:
                path = Path(scratch) / name
                path.parent.mkdir(parents=True)
                path.write_text(f"// scratch\n{include}\n")
                result = run(scratch)
                self.assertEqual(result.returncode, 1 if fails else 0, result.stdout + result.stderr)
                if fails:
                    self.assertIn(f"{name}:2:", result.stdout)


if __name__ == "__main__":
    unittest.main()
