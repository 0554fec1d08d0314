"""_VhlTarnST without any board: constants, result shapes after errors,
argument conversion errors, the text buffers of the text-writing wrappers,
the refusal of peek and poke ranges outside the global register block, list
conversion, the array classes, the console helpers and the register
accessors on host memory."""
import subprocess
import sys

import pytest

import _VhlTarnST as tarn
import VhlTarnST
from conftest import (EBADDEVHANDLE, EKERNELBADPARAM, EOPENKERNEL, FREE_HANDLE, NO_BOARD, TEXT_BUFFER_KINDS,
                      text_buffer, text_of)


def int_constants(module):
    return {k: v for k, v in vars(module).items()
            if type(v) is int and not k.startswith("_")}


def test_constants_count_and_samples():
    consts = int_constants(tarn)
    assert len(consts) == 359
    assert tarn.VHL_IOCTL_MAGIC == "E"
    samples = {
        "NUMBOARDS": 16, "IRIG_TIME_CONTINUOUS_P104P009_AND_RESET": 257, "IRIG_GENERATOR_PRESENT_BIT": 32768,
        "MODULE_7": 7, "MODULE_4_CODE": 0xFFFF, "MAX_BYTES_IN_DMA_ACCESS": 4096, "MODULE_TYPES": 64,
        "VHLMODID_REGADDR_DIO": 0x00FC, "VHLMODTTAG_REGADDR_ZEL": 0xFF90, "VHLMODINFO_FAMILY_HMD": 8,
        "TM_GLOBRESETBIT": 3, "START": 1, "STOP": 0, "WAIT_FOR_CMD": 159, "RUNNING": 143, "OPT_CLEAR_STS": 1,
        "POWERSTATUS_BATTERY_INSTALLED_FLAG": 0x4000, "VHL_BUFFER_SIZE_LARGE": 2048, "MAX_REGISTRY_DEVICES": 16,
        "VHL_OS_WIN2000": 3, "VHL_IOCTL_MAX": 9, "VHL_BANK_DUALPORTRAM2": 3, "VHL_BRDTYPE_RIMO2": 0x5508,
        "VHLPALI_MODTYPE_ETH_2": 62, "VHL_ISA_BUS": 35, "MAX_DEVICE_RW": 256,
        "eopenkernel": -1001, "emodnum": -1029, "regnotset": -1030, "ekernelbankphysaddr": -1031,
        "ekerneltimeout": -1038, "ekernelwaitfailed": -1107,
        "edispatchercantfindfunction1": -1207, "edispatchertargetDLLincorrect0": -1210,
        "edispatchertargetDLLincorrect8": -1218, "edispatcherbaddispatchhandle2": -1222,
        "eborlandwrappertargetDLLincorrect8": -1318, "eborlandwrapperbaddispatchhandle2": -1322,
    }
    assert {k: consts[k] for k in samples} == samples
    # Only the module's own table: no header macro or enumerator leaks in.
    assert "TRUE" not in consts and "IRIG_COMMAND_MASK" not in consts


@pytest.mark.parametrize("name, args, shape", [
    ("py_Get_TarnBoard_Type", (NO_BOARD,), (EOPENKERNEL, None)),
    ("py_PeekWORD_Tarn", (NO_BOARD, 0), (EOPENKERNEL, None)),
    ("py_PeekWORDModule_Tarn", (NO_BOARD, 0, 0), (EOPENKERNEL, None)),
    ("py_Get_TarnBoard_NumModulesSupported", (NO_BOARD,), (EOPENKERNEL, None)),
    ("py_Get_MaxDMABufferSize_Tarn", (NO_BOARD,), (EOPENKERNEL, None)),
    ("py_Get_TarnModule_Timetag64", (NO_BOARD, 0), (EOPENKERNEL, None)),
    ("py_Get_TarnBoard_Name", (NO_BOARD,), (EOPENKERNEL, None)),
    ("py_Get_TarnModule_Info", (NO_BOARD, 0), (EOPENKERNEL, None)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, 0, 4), (EOPENKERNEL, None)),
    ("py_IsIrigTimeavail_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, None)),
    ("py_GetIrigSeconds_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, None)),
    ("py_Get_IrigTime_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, None)),
    ("py_GetIrigGeneratorTime_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, None)),
    ("py_Get_PtrBoardInstance_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, None)),
    # The "always" forms keep their value item.
    ("py_Init_Timers_Tarn", (NO_BOARD,), (EOPENKERNEL, 0)),
    ("py_Get_Interrupt_Count_PTarn", (FREE_HANDLE,), (EBADDEVHANDLE, 0)),
    ("py_ReadTimerValue_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, 0)),
    ("py_StopTimer_Tarn", (FREE_HANDLE,), (EBADDEVHANDLE, 0)),
    ("py_IsTimerRunning_Tarn", (FREE_HANDLE,), (False, EBADDEVHANDLE)),
    ("py_StartTimer_Tarn", (FREE_HANDLE, 1000, 0, 0, 0), {"ret": EBADDEVHANDLE, "offset": 0}),
    ("py_PokeWORD_Tarn", (NO_BOARD, 0, 1), EOPENKERNEL),
    ("py_PokeWORDBuffer_Tarn", (NO_BOARD, 0, [1, 2]), EOPENKERNEL),
    ("py_Release_Timers_Tarn", (FREE_HANDLE,), EBADDEVHANDLE),
    ("py_IsRimoFamilyDevice_Tarn", (NO_BOARD,), False),
])
def test_results_after_errors(name, args, shape):
    result = getattr(tarn, name)(*args)
    assert result == shape and type(result) is type(shape)


@pytest.mark.parametrize("board_type, express", [(0xE900, True), (0xEB50, True), (0x9000, False), (0x5508, False)])
def test_board_type_questions_answer_booleans(board_type, express):
    assert tarn.py_IsPciExpress_Tarn(board_type) is express
    assert tarn.py_IsExpressCard_Tarn(board_type) is express


@pytest.mark.parametrize("kind", TEXT_BUFFER_KINDS)
def test_text_buffers_of_the_generated_wrappers(kind):
    buffer, storage = text_buffer(VhlTarnST, kind, 100)
    assert VhlTarnST.Get_Error_String_Tarn(-1001, 100, buffer) == 0
    assert text_of(storage).startswith(b"Error opening kernel device [eopenkernel]\n")
    buffer, storage = text_buffer(VhlTarnST, kind, 23)
    assert VhlTarnST.Get_TarnBoard_Name(NO_BOARD, buffer) == EOPENKERNEL
    buffer, storage = text_buffer(VhlTarnST, kind, 100)
    assert VhlTarnST.Get_VhlModule_Info_Tarn(NO_BOARD, 0, VhlTarnST.t_VhlModuleInfo(), buffer, 100) == EOPENKERNEL
    # The buffer must hold what the call may write.
    buffer, storage = text_buffer(VhlTarnST, kind, 22)
    with pytest.raises(ValueError, match="at least 23 bytes"):
        VhlTarnST.Get_TarnBoard_Name(NO_BOARD, buffer)
    buffer, storage = text_buffer(VhlTarnST, kind, 100)
    with pytest.raises(ValueError, match="at least 101 bytes"):
        VhlTarnST.Get_VhlModule_Info_Tarn(NO_BOARD, 0, VhlTarnST.t_VhlModuleInfo(), buffer, 101)


def test_text_buffers_refused():
    # A str would be copied to a buffer of its own length and written past.
    for buffer in ("", "x" * 300, None, b"x" * 300, VhlTarnST.usintArray(300)):
        with pytest.raises(TypeError, match="must be a bytearray or a charArray"):
            VhlTarnST.Get_Error_String_Tarn(-1001, 100, buffer)
    # The pointer of an array that is gone reaches nothing.
    pointer = VhlTarnST.charArray(100).cast()
    with pytest.raises(ValueError, match="at least 100 bytes"):
        VhlTarnST.Get_Error_String_Tarn(-1001, 100, pointer)


def test_error_texts():
    assert tarn.py_Get_Error_String_Tarn(-1036) == (
        0, "Error returned by kernel: bad input parameter [ekernelbadparam]\n")
    # The module carries the older wording of this one text.
    assert tarn.py_Get_Error_String_Tarn(-1019) == (
        0, "Error allocating resources; see readme.pdf for details [eallocresources]\n")
    rc, text = tarn.py_Get_Error_String_Tarn(-1033)
    assert rc == 0 and "-1033" in text


@pytest.mark.parametrize("call, error, text", [
    (lambda: tarn.py_PeekWORD_Tarn(1, "x"), TypeError,
     "in method 'py_PeekWORD_Tarn', argument 2 of type 'unsigned long'"),
    (lambda: tarn.py_PeekWORD_Tarn(1, -1), OverflowError,
     "in method 'py_PeekWORD_Tarn', argument 2 of type 'unsigned long'"),
    (lambda: tarn.py_PokeWORD_Tarn(1, 0, 0x10000), OverflowError,
     "in method 'py_PokeWORD_Tarn', argument 3 of type 'unsigned short'"),
    (lambda: tarn.py_Init_Timers_Tarn("1"), TypeError,
     "in method 'py_Init_Timers_Tarn', argument 1 of type 'int'"),
    (lambda: tarn.py_Wait_for_Interrupt_PTarn(0, -1), OverflowError,
     "in method 'py_Wait_for_Interrupt_PTarn', argument 2 of type 'unsigned int'"),
    (lambda: tarn.py_StartTimer_Tarn(0, 1.5, 0, 0, 0), TypeError,
     "in method 'py_StartTimer_Tarn', argument 2 of type 'unsigned long'"),
    (lambda: tarn.t_globalRegsTarn_set_CommOptions(VhlTarnST.t_globalRegsTarn(), "x"), TypeError,
     "in method 't_globalRegsTarn_set_CommOptions', argument 2 of type 'UINT'"),
    (lambda: tarn.t_globalRegsTarn_set_CommOptions(VhlTarnST.t_globalRegsTarn(), 1 << 32), OverflowError,
     "in method 't_globalRegsTarn_set_CommOptions', argument 2 of type 'UINT'"),
    (lambda: tarn.py_PeekWORD_Tarn(1), TypeError, "py_PeekWORD_Tarn expected 2 arguments, got 1"),
])
def test_argument_conversion_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


# Ranges outside the 512-byte global block are refused before the device is
# reached, so even a device that does not exist answers ekernelbadparam.
@pytest.mark.parametrize("name, args", [
    ("py_PeekWORD_Tarn", (NO_BOARD, 512)),
    ("py_PeekWORD_Tarn", (NO_BOARD, 1 << 40)),
    ("py_PeekWORDModule_Tarn", (NO_BOARD, 0xFFFF, 512)),
    ("py_PeekWORDModule_Tarn", (NO_BOARD, -1, 512)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, 0, 0)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, 0, -5)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, 0, 257)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, 500, 7)),
    ("py_PeekWORDBuffer_Tarn", (NO_BOARD, (1 << 64) - 2, 2)),
])
def test_peek_ranges_outside_the_block_are_refused(name, args):
    assert getattr(tarn, name)(*args) == (EKERNELBADPARAM, None)


@pytest.mark.parametrize("name, args", [
    ("py_PokeWORD_Tarn", (NO_BOARD, 512, 1)),
    ("py_PokeWORDModule_Tarn", (NO_BOARD, 0xFFFF, 600, 1)),
    ("py_PokeWORDBuffer_Tarn", (NO_BOARD, 0, [])),
    ("py_PokeWORDBuffer_Tarn", (NO_BOARD, 0, [0] * 257)),
    ("py_PokeWORDBuffer_Tarn", (NO_BOARD, 510, [1, 2])),
])
def test_poke_ranges_outside_the_block_are_refused(name, args):
    assert getattr(tarn, name)(*args) == EKERNELBADPARAM


def test_ranges_inside_the_block_reach_the_device():
    # The last word of the block, and module memory past 512 bytes.
    assert tarn.py_PeekWORD_Tarn(NO_BOARD, 511) == (EOPENKERNEL, None)
    assert tarn.py_PeekWORDBuffer_Tarn(NO_BOARD, 500, 6) == (EOPENKERNEL, None)
    assert tarn.py_PeekWORDModule_Tarn(NO_BOARD, 0, 0x8000) == (EOPENKERNEL, None)


def test_poke_buffer_takes_only_a_list_of_integers():
    assert tarn.py_PokeWORDBuffer_Tarn(NO_BOARD, 0, (1, 2)) == -1
    with pytest.raises(TypeError, match="element 1 is not an integer"):
        tarn.py_PokeWORDBuffer_Tarn(NO_BOARD, 0, [1, "2"])
    # No exception is left behind for the next call.
    assert tarn.py_PokeWORDBuffer_Tarn(NO_BOARD, 0, [1 << 80, -1]) == EOPENKERNEL


def test_host_register_block_comm_options():
    block = VhlTarnST.t_globalRegsTarn()
    tarn.t_globalRegsTarn_set_CommOptions(block, 0x89ABCDEF)
    assert tarn.t_globalRegsTarn_get_CommOptions(block) == 0x89ABCDEF
    assert block.CommOptions == 0x89ABCDEF


def test_timer_entry_without_register_block_raises():
    entry = VhlTarnST.INSTANCE_VHLTARN()  # globreg is null, as on a Rimo box
    for accessor in (tarn.INSTANCE_VHLTARN_get_CommOptions, tarn.INSTANCE_VHLTARN_get_TMprescale,
                     tarn.INSTANCE_VHLTARN_get_TMpreload):
        with pytest.raises(ValueError, match="no mapped register block"):
            accessor(entry)


def test_rimo_info_records_comm_options():
    record = VhlTarnST.t_INSTANCE_VHLRIMOINFO()
    record.extendedRimoInfo.CommOptions = 0x00010003
    assert tarn.t_INSTANCE_VHLRIMOINFO_get_CommOptions(record) == 0x00010003
    assert tarn.t_INSTANCE_EXTENDED_VHLRIMOINFO_get_CommOptions(record.extendedRimoInfo) == 0x00010003


def test_null_pointer_where_the_library_takes_one():
    assert VhlTarnST.VerifyTarnSeriesBoard(None) == -1002
    entry = VhlTarnST.INSTANCE_VHLTARN()
    entry.globreg = None
    assert entry.globreg is None


@pytest.mark.parametrize("array_class, value", [
    (VhlTarnST.intArray, -5), (VhlTarnST.usintArray, 0xBEEF), (VhlTarnST.charArray, "x")])
def test_array_classes_keep_their_length(array_class, value):
    array = array_class(3)
    array[2] = value
    assert array[2] == value
    assert len(list(array)) == 3  # iteration ends at the length
    for index in (3, -1, 10 ** 9, 1 << 70):
        with pytest.raises(IndexError):
            array[index]
        with pytest.raises(IndexError):
            array[index] = value
    with pytest.raises(IndexError):
        array_class(0)[0]
    for size, error in ((-1, ValueError), (-(1 << 70), ValueError), (1 << 62, MemoryError), (1 << 70, MemoryError)):
        with pytest.raises(error):
            array_class(size)
    with pytest.raises(TypeError):
        array_class(2.0)


def test_array_from_a_pointer_reaches_as_far_as_the_array_it_lies_in():
    array = VhlTarnST.intArray(4)
    view = VhlTarnST.intArray.frompointer(array.cast())
    view[3] = 77
    assert array[3] == 77 and view[3] == 77
    with pytest.raises(IndexError):
        view[4]
    assert VhlTarnST.intArray.frompointer(view.cast())[3] == 77
    # Once the array is gone its pointer reaches nothing.
    pointer = array.cast()
    del array
    with pytest.raises(IndexError):
        view[0]
    with pytest.raises(IndexError):
        VhlTarnST.intArray.frompointer(pointer)[0]


def test_console_helpers_without_a_terminal():
    # In a session of its own the process has no controlling terminal: no key.
    script = ("import time, _VhlTarnST as t\n"
              "start = time.monotonic()\n"
              "print(t.py_getch(), t.py_kbhit(), t.py_sleep(50), time.monotonic() - start >= 0.05)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, start_new_session=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["-1", "0", "0", "True"]
    # The module carries the older console helpers: they always report, and
    # look for the terminal again on every call.
    assert "[_getch] ERROR: No valid TTY (tty_fd = -1)" in done.stderr
    assert done.stderr.count("open /dev/tty failed") == 2
