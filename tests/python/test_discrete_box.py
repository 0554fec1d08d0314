"""_discrete against an emulated box (device 1, a discrete module in position
0 whose output 0 drives its input 1), and both modules in one interpreter."""
import subprocess
import sys

import pytest

import _discrete as dsc
import discrete
import VhlTarnST
from conftest import BOX_DEVICE


def test_module_type_helper():
    assert dsc.py_Get_DiscreteModule_Type_DISCR(BOX_DEVICE, 0) == (0, 0x5508 << 16 | 13, 13, False, False)
    # The library's enomodule, not the module's constant of that name.
    assert dsc.py_Get_DiscreteModule_Type_DISCR(BOX_DEVICE, 1) == (-28, None, None, None, None)


def test_wired_channels_through_the_generated_wrappers():
    handle = dsc.Init_Module_DISCR(BOX_DEVICE, 0)
    assert handle >= 0
    try:
        assert dsc.Configure_Output_Discrete_DISCR(handle, 0) == 0
        assert dsc.Configure_Input_Discrete_DISCR(handle, 1, dsc.CONFIG_THRESH_TTL, dsc.CONFIG_DEBOUNCE_DISABLE) == 0
        assert dsc.Start_Discrete_DISCR(handle) == 0
        level = discrete.intArray(1)
        for value in (1, 0, 1):
            assert dsc.Write_Single_Discrete_DISCR(handle, 0, value) == 0
            assert dsc.Read_Single_Discrete_DISCR(handle, 1, level.cast()) == 0
            assert level[0] == value
        assert dsc.Configure_Discrete_DISCR(handle, 99, dsc.INDISCRETE, 0, 0) == -500 == dsc.einval
    finally:
        assert dsc.Release_Module_DISCR(handle) == 0


def test_both_modules_in_one_interpreter_exit_cleanly():
    script = (
        "import _VhlTarnST, _discrete\n"
        "assert _VhlTarnST.py_Get_TarnModule_Type(%d, 0) == (0, 13)\n"
        "assert _discrete.py_Get_DiscreteModule_Type_DISCR(%d, 0)[0] == 0\n"
        "print('done')\n" % (BOX_DEVICE, BOX_DEVICE))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "done\n"), done.stderr


def test_arrays_of_either_module_reach_as_far_in_the_other():
    # The modules share SWIG's type table: an array of one is indexed,
    # viewed and freed through the other's classes alike.
    words = VhlTarnST.usintArray(2)
    view = discrete.usintArray.frompointer(words.cast())
    view[1] = 7
    assert words[1] == 7
    with pytest.raises(IndexError):
        view[2]
    text = discrete.charArray(64)
    assert VhlTarnST.Get_Error_String_Tarn(-1036, 64, text.cast()) == 0
    assert "".join(text).startswith("Error returned by kernel: bad input parameter")
    del words
    with pytest.raises(IndexError):
        view[0]
