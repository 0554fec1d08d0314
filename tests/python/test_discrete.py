"""_discrete without any board: its constants (the status names are the
module's own table, not the codes the library returns), the tuple helper's
shapes and conversion errors, the text buffers, and the generated wrappers
on the simulated module (device 0xFFFF), which return the library's codes."""
import pytest

import _discrete as dsc
import discrete
from conftest import EOPENKERNEL, NO_BOARD, TEXT_BUFFER_KINDS, text_buffer, text_of

SIMULATED = 0xFFFF
# Codes the discrete library returns.
LIB_EINVAL = -2
LIB_EFEATURE_NOT_SUPPORTED = -37
LIB_EBADDISNUM = -500


def test_constants_in_order_with_the_modules_own_status_values():
    consts = [(k, v) for k, v in vars(dsc).items() if type(v) is int and not k.startswith("_")]
    assert len(consts) == 67
    assert consts[:6] == [("INDISCRETE", 0), ("OUTDISCRETE", 1), ("OFFDISCRETE", 2), ("INDISCRETE_FIXED", 4),
                          ("OUTDISCRETE_FIXED", 5), ("OFFDISCRETE_FIXED", 6)]
    assert dict(consts[34:44]) == {"DISCR%d_BIT" % n: 1 << n for n in range(10)}
    assert consts[44:] == [
        ("Successful_Completion_Vhl", 0), ("einval", -500), ("sim_no_mem", -501), ("edisFIFOempty", -502),
        ("enoid", -503), ("etimeoutreset", -504), ("ewrngmodule", -505), ("enomodule", -506), ("ebadhandle", -507),
        ("eboardtoomany", -508), ("efeature_not_supported_DISCR", -509), ("emodnum", -510), ("ebaddisnum", -511),
        ("estarted", -512), ("edesig", -513), ("estopped", -514), ("eNoIrigModeSet_DISCR", -515),
        ("eIrigTimetagSet_DISCR", -516), ("eDisableChannelNotSupported", -517), ("eChannelDisabled", -518),
        ("eFixedModeDiscrDirection", -519), ("eExternalTrigNotSupported", -520), ("ekerneltimeout", -218)]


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
    # Past the register block, and a channel the module does not have: the
    # library's codes, unchanged. A script's check against the module's
    # einval holds for the channel.
    assert dsc.Peek_DISCR(simulated, 0x1000, word.cast()) == LIB_EINVAL
    rc = dsc.Configure_Discrete_DISCR(simulated, 99, dsc.INDISCRETE, 0, 0)
    assert rc == LIB_EBADDISNUM == dsc.einval and rc != dsc.ebaddisnum


def test_simulated_module_irig_record(simulated):
    time = discrete.t_IrigOnModuleTime()
    rc = dsc.Get_ModuleIrigTime_DISCR(simulated, time)
    assert rc in (0, LIB_EFEATURE_NOT_SUPPORTED)
    assert isinstance(time.days, int) and isinstance(time.microsecs, int)


@pytest.mark.parametrize("kind", TEXT_BUFFER_KINDS)
def test_text_buffers_of_the_generated_wrappers(kind):
    buffer, storage = text_buffer(discrete, kind, 256)
    assert dsc.Get_Error_String_DISCR(-500, 256, buffer) == 0
    expected = b"Invalid discrete number specified [ebaddisnum]\n"
    assert text_of(storage) == dsc.Print_Error_DISCR(-500).encode() == expected
    time = discrete.t_IrigOnModuleTime()
    time.days, time.hours, time.minutes, time.seconds, time.microsecs = 32, 1, 2, 3, 4
    buffer, storage = text_buffer(discrete, kind, 64)
    dsc.PrintIRIGtime_DISCR(time, buffer)
    assert text_of(storage) == b"1 Feb 1:02:03.000004"
    buffer, storage = text_buffer(discrete, kind, 64)
    dsc.PrintIRIGtime_BCD_DISCR(0x0032, 0x0102, 0x0304, 0x0005, buffer)
    assert text_of(storage) == b"1 Feb 1:02:03.040005"
    # The buffer must hold what the call may write.
    buffer, storage = text_buffer(discrete, kind, 10)
    with pytest.raises(ValueError, match="at least 256 bytes"):
        dsc.Get_Error_String_DISCR(-500, 256, buffer)
    buffer, storage = text_buffer(discrete, kind, 20)
    with pytest.raises(ValueError, match="at least 64 bytes"):
        dsc.PrintIRIGtime_BCD_DISCR(0, 0, 0, 0, buffer)


def test_text_buffers_refused():
    # A str would be copied to a buffer of its own length and written past.
    time = discrete.t_IrigOnModuleTime()
    for buffer in ("x" * 300, None, discrete.intArray(300)):
        with pytest.raises(TypeError, match="must be a bytearray or a charArray"):
            dsc.Get_Error_String_DISCR(-500, 256, buffer)
        with pytest.raises(TypeError, match="must be a bytearray or a charArray"):
            dsc.PrintIRIGtime_DISCR(time, buffer)
