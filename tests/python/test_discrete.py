"""_discrete without any board: its constants (the status names carry the
codes the library returns), the tuple helper's shapes and conversion errors,
and the generated wrappers on the simulated module (device 0xFFFF)."""
import pytest

import _discrete as dsc
import discrete
from conftest import EOPENKERNEL, NO_BOARD

SIMULATED = 0xFFFF


def test_constants_in_order_with_the_library_codes():
    consts = [(k, v) for k, v in vars(dsc).items() if type(v) is int and not k.startswith("_")]
    assert len(consts) == 67
    assert consts[:6] == [("INDISCRETE", 0), ("OUTDISCRETE", 1), ("OFFDISCRETE", 2), ("INDISCRETE_FIXED", 4),
                          ("OUTDISCRETE_FIXED", 5), ("OFFDISCRETE_FIXED", 6)]
    assert dict(consts[34:44]) == {"DISCR%d_BIT" % n: 1 << n for n in range(10)}
    assert consts[44:] == [
        ("Successful_Completion_Vhl", 0), ("einval", -2), ("sim_no_mem", -5), ("edisFIFOempty", -502),
        ("enoid", -25), ("etimeoutreset", -26), ("ewrngmodule", -27), ("enomodule", -28), ("ebadhandle", -33),
        ("eboardtoomany", -36), ("efeature_not_supported_DISCR", -37), ("emodnum", -1029), ("ebaddisnum", -500),
        ("estarted", -501), ("edesig", -503), ("estopped", -504), ("eNoIrigModeSet_DISCR", -505),
        ("eIrigTimetagSet_DISCR", -506), ("eDisableChannelNotSupported", -507), ("eChannelDisabled", -508),
        ("eFixedModeDiscrDirection", -509), ("eExternalTrigNotSupported", -510), ("ekerneltimeout", -1038)]


@pytest.mark.parametrize("args, argument", [((70000, 0), 1), ((0, -1), 2)])
def test_module_type_helper_conversion_errors(args, argument):
    with pytest.raises(OverflowError) as raised:
        dsc.py_Get_DiscreteModule_Type_DISCR(*args)
    assert str(raised.value) == "in method 'py_Get_DiscreteModule_Type_DISCR', argument %d of type 'WORD'" % argument


def test_module_type_helper_without_a_board():
    assert dsc.py_Get_DiscreteModule_Type_DISCR(NO_BOARD, 0) == (EOPENKERNEL, None, None, None, None)


@pytest.fixture
def simulated():
    handle = dsc.Init_Module_DISCR(SIMULATED, 0)
    assert handle >= 0
    yield handle
    assert dsc.Release_Module_DISCR(handle) == 0


def test_simulated_module_through_the_generated_wrappers(simulated):
    count = discrete.intArray(1)
    assert dsc.Get_Number_Of_Channels_DISCR(simulated, count.cast()) == 0 and count[0] == 20
    word = discrete.usintArray(1)
    assert dsc.Poke_DISCR(simulated, 0x30, 0x1234) == 0
    assert dsc.Peek_DISCR(simulated, 0x30, word.cast()) == 0 and word[0] == 0x1234
    # Past the register block, and a channel the module does not have.
    assert dsc.Peek_DISCR(simulated, 0x1000, word.cast()) == dsc.einval
    assert dsc.Configure_Discrete_DISCR(simulated, 99, dsc.INDISCRETE, 0, 0) == -500 == dsc.ebaddisnum


def test_simulated_module_irig_record(simulated):
    time = discrete.t_IrigOnModuleTime()
    rc = dsc.Get_ModuleIrigTime_DISCR(simulated, time)
    assert rc in (0, dsc.efeature_not_supported_DISCR)
    assert isinstance(time.days, int) and isinstance(time.microsecs, int)


def test_text_buffers_must_hold_what_is_written():
    text = bytearray(256)
    assert dsc.Get_Error_String_DISCR(-500, 256, text) == 0
    expected = b"Invalid discrete number specified [ebaddisnum]\n"
    assert text.rstrip(b"\0") == dsc.Print_Error_DISCR(-500).encode() == expected
    # A str would be copied to a buffer of its own length and written past.
    with pytest.raises(TypeError, match="must be a bytearray"):
        dsc.Get_Error_String_DISCR(-500, 256, "x")
    with pytest.raises(ValueError, match="at least 256 bytes"):
        dsc.Get_Error_String_DISCR(-500, 256, bytearray(10))
    time = discrete.t_IrigOnModuleTime()
    time.days, time.hours, time.minutes, time.seconds, time.microsecs = 32, 1, 2, 3, 4
    out = bytearray(64)
    dsc.PrintIRIGtime_DISCR(time, out)
    assert out.rstrip(b"\0") == b"1 Feb 1:02:03.000004"
    with pytest.raises(ValueError):
        dsc.PrintIRIGtime_BCD_DISCR(0, 0, 0, 0, bytearray(20))
