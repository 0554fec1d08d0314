"""Both built modules export what the USB 2 shim takes from the program that
loads it, and their initialisation functions."""
import os
import subprocess

import pytest

MODULE_DIR = os.environ["VHL_PYTHON_DIR"]


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


@pytest.mark.parametrize("module", ["_VhlTarnST", "_discrete"])
def test_module_exports_the_shim_imports(module):
    symbols = exported(os.path.join(MODULE_DIR, module + ".so"))
    assert {"iniOptions", "TimeStampFPrint", "JustFPrint", "PyInit_" + module} <= symbols
