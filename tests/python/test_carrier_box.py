"""_VhlTarnST against an emulated box (device 1, a discrete module in
position 0): identification, peek and poke of the global register block with
values read back, list element conversion, the generated wrappers with array
objects, the module record's ownership, the timer-handle entry of a box and
the box's information record."""
import pytest

import _VhlTarnST as tarn
import VhlTarnST
from conftest import BOX_DEVICE, EKERNELBADPARAM, TEXT_BUFFER_KINDS, text_buffer, text_of

SCRATCH = 0x64  # reserved words of the global block, plain memory in the box


def test_identification():
    assert tarn.py_IsRimoFamilyDevice_Tarn(BOX_DEVICE) is True
    assert tarn.py_Get_TarnBoard_Type(BOX_DEVICE) == (0, 0x5508)
    assert tarn.py_Get_TarnBoard_Name(BOX_DEVICE) == (0, "VHL-RIMO2")
    assert tarn.py_Get_TarnBoard_NumModulesSupported(BOX_DEVICE) == (0, 4)
    assert tarn.py_Get_TarnModule_Type(BOX_DEVICE, 0) == (0, 13)
    assert tarn.py_Get_TarnModule_Type(BOX_DEVICE, 1) == (0, 31)


def test_peek_buffer_equals_single_peeks():
    tarn.py_PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, [0x1111, 0x2222, 0x3333, 0x4444])
    rc, words = tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, 4)
    assert rc == 0 and words == [0x1111, 0x2222, 0x3333, 0x4444]
    assert [tarn.py_PeekWORD_Tarn(BOX_DEVICE, SCRATCH + 2 * i)[1] for i in range(4)] == words
    assert tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, 0x32, 1) == (0, [0x5508])


def test_poke_word_and_module_forms():
    assert tarn.py_PokeWORD_Tarn(BOX_DEVICE, SCRATCH, 0xA5A5) == 0
    assert tarn.py_PeekWORD_Tarn(BOX_DEVICE, SCRATCH) == (0, 0xA5A5)
    assert tarn.py_PokeWORDModule_Tarn(BOX_DEVICE, 0xFFFF, SCRATCH, 0x5A5A) == 0
    assert tarn.py_PeekWORDModule_Tarn(BOX_DEVICE, 0xFFFF, SCRATCH) == (0, 0x5A5A)
    # The last word of the block is inside it.
    assert tarn.py_PeekWORD_Tarn(BOX_DEVICE, 510)[0] == 0
    assert tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, 500, 6)[0] == 0


def test_generated_wrappers_take_arrays_and_their_pointers():
    words = VhlTarnST.usintArray(4)
    assert VhlTarnST.Get_TarnBoard_Type(BOX_DEVICE, words) == 0 and words[0] == 0x5508
    assert VhlTarnST.PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, words, 1) == 0
    view = VhlTarnST.usintArray.frompointer(words.cast())
    assert VhlTarnST.PeekWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, view.cast(), 1) == 0 and view[0] == 0x5508
    count = VhlTarnST.intArray(1)
    assert VhlTarnST.Get_TarnBoard_NumModulesSupported(BOX_DEVICE, count.cast()) == 0 and count[0] == 4


@pytest.mark.parametrize("kind", TEXT_BUFFER_KINDS)
def test_board_name_into_each_kind_of_text_buffer(kind):
    buffer, storage = text_buffer(VhlTarnST, kind, 23)
    assert VhlTarnST.Get_TarnBoard_Name(BOX_DEVICE, buffer) == 0
    assert text_of(storage) == b"VHL-RIMO2"


@pytest.mark.parametrize("element, written", [
    (0x1FFFF, 0xFFFF), (-1, 0xFFFF), ((1 << 70) + 5, 5), (True, 1), (0x1234, 0x1234),
])
def test_list_elements_keep_their_low_16_bits(element, written):
    assert tarn.py_PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, [0, element]) == 0
    assert tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, 2) == (0, [0, written])


def test_refused_pokes_leave_the_block_alone():
    tarn.py_PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, [7, 8])
    assert tarn.py_PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, (1, 2)) == -1
    with pytest.raises(TypeError):
        tarn.py_PokeWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, [1, None])
    assert tarn.py_PokeWORD_Tarn(BOX_DEVICE, 512 + SCRATCH, 9) == EKERNELBADPARAM
    assert tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, SCRATCH, 2) == (0, [7, 8])


def test_module_record_is_owned_by_its_object():
    rc, info = tarn.py_Get_TarnModule_Info(BOX_DEVICE, 0)
    assert rc == 0 and info.thisown
    assert (info.moduleType, info.numOfBitsAccess, info.moduleFamily) == (13, 16, 4)
    assert info.moduleNameStr == "JmdDiscrete"
    assert tarn.py_Get_TarnModule_Info(BOX_DEVICE, 9) == (tarn.emodnum, None)


def test_timer_handle_of_a_box():
    rc, handle = tarn.py_Init_Timers_Tarn(BOX_DEVICE)
    assert rc == 0
    try:
        rc, entry = tarn.py_Get_PtrBoardInstance_Tarn(handle)
        assert rc == 0 and not entry.thisown and entry.device_num == BOX_DEVICE
        assert entry.globreg is None
        with pytest.raises(ValueError):
            tarn.INSTANCE_VHLTARN_get_TMprescale(entry)
        started = tarn.py_StartTimer_Tarn(handle, 1000000, tarn.TIMER_RELOAD, tarn.TIMER_NO_INTERRUPT,
                                          tarn.TIMER_NO_GLOBRESET)
        assert sorted(started) == ["offset", "ret"] and started["ret"] == 0
        assert tarn.py_IsTimerRunning_Tarn(handle) == (True, 0)
        rc, value = tarn.py_StopTimer_Tarn(handle)
        assert rc == 0 and isinstance(value, int)
        assert tarn.py_IsTimerRunning_Tarn(handle) == (False, 0)
    finally:
        assert tarn.py_Release_Timers_Tarn(handle) == 0


def test_box_information_record():
    record = VhlTarnST.t_INSTANCE_EXTENDED_VHLRIMOINFO()
    assert tarn.Get_Extended_Rimo_Info(BOX_DEVICE, record) == 0
    rc, (low, high) = tarn.py_PeekWORDBuffer_Tarn(BOX_DEVICE, 0x104, 2)
    assert tarn.t_INSTANCE_EXTENDED_VHLRIMOINFO_get_CommOptions(record) == low | high << 16
    assert record.SerialNumber == tarn.py_PeekWORD_Tarn(BOX_DEVICE, 0x10E)[1]
