"""Careless arguments at the prompt, against the emulated box (device 1, a
discrete module in position 0): None for the pointer a function writes
through or for the object of an accessor, array sizes and indices out of
range. Each runs in a child interpreter, which must end the statement in a
Python exception and still answer afterwards."""
import subprocess
import sys
import textwrap

import pytest

from conftest import BOX_DEVICE

CHILD = """\
import _VhlTarnST, VhlTarnST, _discrete, discrete
try:
{statement}
except BaseException as e:
    print(type(e).__name__)
else:
    print("no exception")
print("alive", _VhlTarnST.py_Get_TarnBoard_Type({device})[0],
      _discrete.py_Get_DiscreteModule_Type_DISCR({device}, 0)[0])
"""

CASES = [
    # The seven register accessors, and a generated member accessor.
    ("_VhlTarnST.t_INSTANCE_VHLRIMOINFO_get_CommOptions(None)", "ValueError"),
    ("_VhlTarnST.t_INSTANCE_EXTENDED_VHLRIMOINFO_get_CommOptions(None)", "ValueError"),
    ("_VhlTarnST.t_globalRegsTarn_get_CommOptions(None)", "ValueError"),
    ("_VhlTarnST.t_globalRegsTarn_set_CommOptions(None, 1)", "ValueError"),
    ("_VhlTarnST.INSTANCE_VHLTARN_get_CommOptions(None)", "ValueError"),
    ("_VhlTarnST.INSTANCE_VHLTARN_get_TMprescale(None)", "ValueError"),
    ("_VhlTarnST.INSTANCE_VHLTARN_get_TMpreload(None)", "ValueError"),
    ("_VhlTarnST.t_ModuleInfo_moduleType_get(None)", "ValueError"),
    ("VhlTarnST.t_INSTANCE_VHLRIMOINFO().extendedRimoInfo = None", "ValueError"),
    # Output pointers on a box that answers.
    ("VhlTarnST.Get_TarnBoard_Type(1, None)", "ValueError"),
    ("VhlTarnST.Get_TarnModule_Info(1, 0, None)", "ValueError"),
    ("VhlTarnST.PeekWORD_Tarn(1, 0, None)", "ValueError"),
    ("VhlTarnST.Get_Extended_Rimo_Info(1, None)", "ValueError"),
    ("discrete.Get_DiscreteModule_Type_DISCR(1, 0, None, None, None, None)", "ValueError"),
    ("discrete.Get_Number_Of_Channels_DISCR(discrete.Init_Module_DISCR(1, 0), None)", "ValueError"),
    ("discrete.Get_ModuleIrigTime_BCD_DISCR(discrete.Init_Module_DISCR(1, 0), None)", "ValueError"),
    ("discrete.PrintIRIGtime_DISCR(None, bytearray(64))", "ValueError"),
    # Array sizes and indices.
    ("VhlTarnST.intArray(2**62)", "MemoryError"),
    ("VhlTarnST.usintArray(2**40)", "MemoryError"),
    ("VhlTarnST.intArray(-1)", "ValueError"),
    ("discrete.uintArray(-2**70)", "ValueError"),
    ("VhlTarnST.intArray(4)[10**9]", "IndexError"),
    ("VhlTarnST.intArray(4)[-1]", "IndexError"),
    ("VhlTarnST.charArray(10)[10**9] = 'x'", "IndexError"),
    ("discrete.usintArray(3)[3] = 1", "IndexError"),
    ("a = VhlTarnST.intArray(4); VhlTarnST.intArray.frompointer(a.cast())[4]", "IndexError"),
    ("p = VhlTarnST.intArray(4).cast(); VhlTarnST.intArray.frompointer(p)[0]", "IndexError"),
    ("VhlTarnST.intArray.frompointer(None)", "ValueError"),
]


@pytest.mark.parametrize("statement, error", CASES, ids=[c[0] for c in CASES])
def test_careless_argument_raises_and_the_interpreter_lives_on(statement, error):
    script = CHILD.format(statement=textwrap.indent(statement, "    "), device=BOX_DEVICE)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)
    assert (done.returncode, done.stdout) == (0, error + "\nalive 0 0\n"), done.stderr
