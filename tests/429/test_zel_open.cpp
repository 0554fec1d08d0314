// Opening, attaching and releasing 429 modules and discrete blocks: the
// image layout against the firmware's memory map, the allocator's bounds,
// the refusals, the ready handshake with the firmware model on a local board
// and on a Rimo box, and the separation of 429 and discrete-block handles
// that share the index space.
#include "Zel429Boards.h"
#include "zel_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace a429 = vhlsim::a429;

namespace {

// The library reaches a module's registers through struct offsets and the firmware model through
// its own constants, so each pair must agree. A member inserted or resized in GLOBAL or DPCHN
// shifts those after it and shows up here.
TEST(ZelLayout, ImageMatchesTheFirmwareMemoryMap) {
    struct Field {
        const char* name;
        size_t library;
        uint32_t firmware;
    };
    // Most rows compare one member. The "image end" row compares the total size, and "dpchn[3]"
    // checks the base and the stride of the channel blocks together, because an error in the size
    // of DPCHN would be tripled there. The dio rows add the block's own base, since their offsets
    // count from the start of the discrete block and not of the image.
    const Field fields[] = {
        {"glb_serial_num", offsetof(GLOBAL, glb_serial_num), a429::kSerialNum},
        {"int_status_busy", offsetof(GLOBAL, int_status_busy), a429::kIntStatusBusy},
        {"rcv_mode", offsetof(GLOBAL, rcv_mode), a429::kRcvMode},
        {"ch_config", offsetof(GLOBAL, ch_config), a429::kChConfig},
        {"bit_rate", offsetof(GLOBAL, bit_rate), a429::kBitRate},
        {"chan_int", offsetof(GLOBAL, chan_int), a429::kChanInt},
        {"revision", offsetof(GLOBAL, revision), a429::kRevision},
        {"brd_status", offsetof(GLOBAL, brd_status), a429::kBrdStatus},
        {"board_ready", offsetof(GLOBAL, board_ready), a429::kBoardReady},
        {"global_start", offsetof(GLOBAL, global_start), a429::kGlobalStart},
        {"reset_ttag", offsetof(GLOBAL, reset_ttag), a429::kResetTtag},
        {"soft_reset", offsetof(GLOBAL, soft_reset), a429::kSoftReset},
        {"ttag_lo", offsetof(GLOBAL, ttag_lo), a429::kTtagLo},
        {"ttag_hi", offsetof(GLOBAL, ttag_hi), a429::kTtagHi},
        {"hw_revision", offsetof(GLOBAL, hw_revision), a429::kHwRevision},
        {"ch_enable", offsetof(GLOBAL, ch_enable), a429::kChEnable},
        {"ch_xmt_rcv", offsetof(GLOBAL, ch_xmt_rcv), a429::kChXmtRcv},
        {"IRIGttag", offsetof(GLOBAL, IRIGttag), a429::kIrigTtag},
        {"image end", sizeof(GLOBAL), a429::kImageSize},
        {"dpchn[3]", offsetof(GLOBAL, dpchn) + 3 * sizeof(DPCHN), a429::channelRegister(3, 0)},
        {"fr_end", offsetof(DPCHN, fr_end), a429::kFrEnd},
        {"fr_start", offsetof(DPCHN, fr_start), a429::kFrStart},
        {"int_status", offsetof(DPCHN, int_status), a429::kIntStatus},
        {"int_trig_cond", offsetof(DPCHN, int_trig_cond), a429::kIntTrigCond},
        {"tr_loop_cnt", offsetof(DPCHN, tr_loop_cnt), a429::kTrLoopCnt},
        {"tr_stk_cnt", offsetof(DPCHN, tr_stk_cnt), a429::kTrStkCnt},
        {"tr_stk_ptr", offsetof(DPCHN, tr_stk_ptr), a429::kTrStkPtr},
        {"rcv_lbl_trig", offsetof(DPCHN, rcv_lbl_trig), a429::kRcvLblTrig},
        {"rcv_err_cnt", offsetof(DPCHN, rcv_err_cnt), a429::kRcvErrCnt},
        {"rcv_count", offsetof(DPCHN, rcv_count), a429::kRcvCount},
        {"rcv_filter", offsetof(DPCHN, rcv_filter), a429::kRcvFilter},
        {"rcv_lut", offsetof(DPCHN, rcv_lut), a429::kRcvLut},
        {"rcv_current", offsetof(DPCHN, rcv_current), a429::kRcvCurrent},
        {"rcv_end", offsetof(DPCHN, rcv_end), a429::kRcvEnd},
        {"rcv_start", offsetof(DPCHN, rcv_start), a429::kRcvStart},
        {"config", offsetof(DPCHN, config), a429::kConfig},
        {"dio threshold", ZEL_DIO_REG_OFFSET + offsetof(t_vhl_dio_reg, threshold), a429::kDioThreshold},
        {"dio reset", ZEL_DIO_REG_OFFSET + offsetof(t_vhl_dio_reg, reset), a429::kDioReset},
        {"dio hwid", ZEL_DIO_REG_OFFSET + offsetof(t_vhl_dio_reg, hwid), a429::kDioHwid},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names all the fields that moved.
    for (const Field& f : fields) EXPECT_EQ(f.library, f.firmware) << f.name;
}

// An allocation may end exactly at 64,000 but not beyond it, and the padding in front of an
// aligned block counts towards that end. With the pointer at 3 and alignment 8 the block starts at
// 8, so 63,992 bytes still fit and 63,993 do not.
TEST(ZelAllocator, RoomEndsAtTheAllocationArea) {
    struct Case {
        DWORD_PTR at;
        uint32_t bytes;
        uint32_t alignment;
        int32_t start;  // -1 refused
    };
    // The last two rows fix the bound for an empty block: zero bytes are granted at 64,000 itself
    // and refused at 64,001.
    const Case cases[] = {
        {2, 63998, 1, 2},    // ends at 64,000
        {2, 63999, 1, -1},   // would end at 64,001
        {2, 10, 8, 8},       // a ring pads to 8
        {8, 10, 8, 8},
        {3, 63992, 8, 8},    // pad included: ends at 64,000
        {3, 63993, 8, -1},
        {64000, 0, 1, 64000},
        {64001, 0, 1, -1},
    };
    auto inst = std::make_unique<INSTANCE_ZEL>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        inst->dataptr = c.at;
        // ZelHasRoom has to be asked first, because a successful ZelAllocate moves dataptr and the
        // question would then be about a different position.
        EXPECT_EQ(ZelHasRoom(*inst, c.bytes, c.alignment), c.start >= 0);
        EXPECT_EQ(ZelAllocate(*inst, c.bytes, c.alignment), c.start);
        // Success leaves dataptr just behind the block: from 2, ten bytes at alignment 8 start at
        // 8 and leave it at 18. A refusal must leave it where it was, without even the padding
        // applied.
        EXPECT_EQ(inst->dataptr, c.start >= 0 ? static_cast<DWORD_PTR>(c.start) + c.bytes : c.at);
    }
}

TEST(ZelOpen, ArgumentRefusalsComeBeforeAnyTableAccess) {
    EXPECT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 16, 1, 0), ZEL_EMODULENUM);
    // 0x400 is bit 10, one past channels 0 to 9.
    EXPECT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x400, 0), ZEL_EBADMASK);
    // The transmit mask 0x3 names channel 1, which the enable mask 0x1 leaves out; a transmitter
    // has to be enabled as well.
    EXPECT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x1, 0x3), ZEL_EBADMASK);
    // Still zero after three refused opens, which shows that none of them got as far as setting up
    // the handle table.
    EXPECT_EQ(struct_initialized, 0);
    EXPECT_EQ(Select_Module_Zel(3, 0), ZEL_ENOHANDLE);
}

TEST(ZelOpen, SimulatedModuleIsAZeroedBankWithPresets) {
    const int h = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x3FF, 0x0F0);
    ASSERT_GE(h, 0);
    const INSTANCE_ZEL& z = cardzel[h];
    EXPECT_EQ(g_handlezel, h);
    EXPECT_EQ(z.glob->revision, 0x110);
    EXPECT_EQ(z.glob->board_ready, 0x3000);
    EXPECT_EQ(z.glob->host_ready, 0x1234);
    EXPECT_EQ(z.glob->brd_status, 0x7FF);
    EXPECT_EQ(z.glob->ch_enable, 0x3FF);
    EXPECT_EQ(z.glob->ch_xmt_rcv, 0x0F0);
    // The shift binds tighter than the &, so this tests bit ch of 0x0F0: channels 4 to 7 must hold
    // role 2, transmit, and the others role 1, receive.
    for (int ch = 0; ch < 10; ++ch) EXPECT_EQ(z.glob->ch_config[ch], (0x0F0 >> ch & 1) ? 2 : 1) << ch;
    EXPECT_EQ(z.max_channels, 10);
    // Allocation starts at 2 and not 0 on a fresh module.
    EXPECT_EQ(z.dataptr, 2u);
    EXPECT_EQ(z.intnum, 1);
    EXPECT_EQ(carddio429[h].allocated, 1);
    // The whole bank is host memory, zeroed past the image as well.
    EXPECT_EQ(z.segaddr[ZEL_BANK_SIZE - 1], 0);
    EXPECT_EQ(z.segaddr[0x8000], 0);

    const int again = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 0x3FF, 0x0F0);
    EXPECT_NE(again, h) << "a simulated module is never reused";
    EXPECT_EQ(Release_Module_Zel(h), 0);
    // The first release marks the entry free, so a repeated one is refused by the handle check and
    // does not release anything twice.
    EXPECT_EQ(Release_Module_Zel(h), ZEL_EBADHANDLE);
    EXPECT_EQ(carddio429[h].allocated, 0);
    EXPECT_EQ(cardzel[h].card_addr, ZEL_FREE_ENTRY);
}

TEST(ZelOpen, TheTableHoldsHandles0To256) {
    // Handles are given out in ascending order from 0, so this needs an empty table at the start,
    // and the last handle is ZEL_MAX_HANDLES - 1.
    for (int i = 0; i < ZEL_MAX_HANDLES; ++i) ASSERT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0), i);
    EXPECT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0), ZEL_ETOOMANY);
    // Discrete blocks take their index from the same table, so a table filled by 429 modules
    // refuses them too.
    EXPECT_EQ(Init_Module_DIO(ZEL_SIMULATED_DEVICE), ZEL_ETOOMANY);
    // Without this, a later test in the same process would find the table full.
    ReleaseAllZelHandles();
}

TEST(ZelOpen, AReopenForgetsThePreviousRings) {
    const int h = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(Setup_Receive_Channel_Zel(h, 0, 0, 4), 0);
    ASSERT_EQ(Start_Channel_Zel(h, 0), 0);
    GLOBAL* g = cardzel[h].glob;
    const usint start = g->dpchn[0].rcv_start;
    // No firmware runs behind a simulated module, so the test plays its part: it stores three
    // entries of five 16-bit words back to back from rcv_start, and then sets rcv_count to
    // announce them.
    for (int i = 0; i < 3; ++i) {
        SEQ_DATA e{0x1234, static_cast<usint>(i), 0, 0, 0x81};
        std::memcpy(cardzel[h].segaddr + start + i * sizeof e, &e, sizeof e);
    }
    g->dpchn[0].rcv_count = 3;
    usint msg[5 * 8];
    int overwritten = 0;
    ASSERT_EQ(Read_Next_Data_Zel(h, 0, 1, msg, &overwritten), 1);  // two stay in the host buffer
    ASSERT_EQ(Release_Module_Zel(h), 0);

    // The reopen must yield the same handle, or the checks below would look at an entry that never
    // held the old ring.
    ASSERT_EQ(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0), h);
    // Leftover host state would show here as the two entries fetched before the release but never
    // handed out.
    EXPECT_EQ(Read_Next_Data_Zel(h, 0, 8, msg, &overwritten), 0);
    EXPECT_EQ(cardzel[h].rcv_end[0], 0);
    EXPECT_EQ(cardzel[h].labelsInRcvBuffer[0], 0);
}

TEST(ZelDio, SimulatedBlockAndHandlesApartFrom429) {
    const int zel = Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0);
    ASSERT_GE(zel, 0);
    const int dio = Init_Module_DIO(ZEL_SIMULATED_DEVICE);
    ASSERT_GE(dio, 0);
    EXPECT_NE(dio, zel);
    EXPECT_EQ(carddio429[dio].vhl_dioreg->hwid, ZEL_DIO_HWID);
    EXPECT_EQ(carddio429[dio].intnum, 1);
    // A discrete open also marks the 429 entry of its index as allocated. That mark is what makes
    // the next Init_Module_Zel pass over the index.
    EXPECT_EQ(cardzel[dio].allocated, 1) << "the index is kept from the 429 opens";
    EXPECT_NE(Init_Module_Zel(ZEL_SIMULATED_DEVICE, 0, 1, 0), dio);

    // Neither kind of call reaches the other kind's state.
    EXPECT_EQ(Release_Module_DIO(zel), ZEL_EBADHANDLE);
    // The 429 entry is marked allocated for this index, so the handle check has to look at more
    // than that flag to refuse it.
    EXPECT_EQ(ZelCheckHandle(dio), ZEL_EBADHANDLE);
    EXPECT_EQ(Release_Module_Zel(dio), ZEL_EBADHANDLE);
    EXPECT_EQ(cardzel[zel].glob->revision, 0x110);
    EXPECT_EQ(Release_Module_DIO(dio), 0);
    EXPECT_EQ(Release_Module_DIO(dio), ZEL_EBADHANDLE);
    // Releasing the block must clear the mark in the 429 table too, or the index would stay lost
    // to later opens.
    EXPECT_EQ(cardzel[dio].allocated, 0);
}

// --- Local board ----------------------------------------------------------

TEST_F(Zel429Local, InitialiseThenAttachTheSameModule) {
    vhlsim::Arinc429Model& m = Plug(0);
    const int h = Init_Module_Zel(kDev, 0, 0x3FF, 0x00C);
    ASSERT_GE(h, 0);
    // One open resets the module twice: once for the first ready handshake, and once more after
    // the configuration is written so that the firmware takes it up.
    EXPECT_EQ(m.resetsCompleted(), 2u);
    const INSTANCE_ZEL& z = cardzel[h];
    EXPECT_EQ(Word(0, a429::kChEnable), 0x3FF);
    EXPECT_EQ(Word(0, a429::kChXmtRcv), 0x00C);
    EXPECT_EQ(z.glob->ch_config[2], 2) << "the firmware's roles after the configuring reset";
    EXPECT_EQ(z.glob->ch_config[4], 1);
    EXPECT_EQ(z.type, ZEL_TYPE_10CHANNEL);
    // On a board this is the highest channel index, 9 for ten channels, whereas the simulated
    // module above reports 10.
    EXPECT_EQ(z.max_channels, 9);
    EXPECT_EQ(z.intnum, kIrq);
    EXPECT_EQ(z.isNiosProcessor, 1);
    EXPECT_EQ(z.is32bitAccess, 0) << "type code 4 is a 16-bit module";
    EXPECT_EQ(z.useDmaIfAvailable, 1);

    // Both start at a value the module does not hold, so an attach that left them unwritten would
    // fail the checks.
    usint enabled = 0xFFFF, xmt = 0xFFFF;
    EXPECT_EQ(Attach_Module_Zel(kDev, 0, &enabled, &xmt), h);
    EXPECT_EQ(enabled, 0x3FF);
    EXPECT_EQ(xmt, 0x00C);
    EXPECT_EQ(m.resetsCompleted(), 2u) << "attaching does not reset";
}

TEST_F(Zel429Local, ModuleFourSitsInBankFive) {
    vhlsim::Arinc429Identity id;
    id.revision = 777;
    id.hwRevision = 0x5003;
    Plug(4, id);
    // Attaching only reads the masks back, so the test stores them as an earlier initialisation
    // would have: channels 0, 1 and 4 enabled, with 4 transmitting.
    SetWord(4, a429::kChEnable, 0x13);
    SetWord(4, a429::kChXmtRcv, 0x10);
    usint enabled = 0, xmt = 0;
    const int h = Attach_Module_Zel(kDev, 4, &enabled, &xmt);
    ASSERT_GE(h, 0);
    EXPECT_EQ(enabled, 0x13);
    EXPECT_EQ(xmt, 0x10);
    // The entry keeps the bank number, while callers go on using the module number: selecting 4
    // finds this handle and selecting 5 finds none.
    EXPECT_EQ(cardzel[h].module, 5);
    EXPECT_EQ(cardzel[h].glob->revision, 777);
    EXPECT_EQ(cardzel[h].type, ZEL_TYPE_5CHANNEL);
    EXPECT_EQ(cardzel[h].max_channels, 4);
    EXPECT_EQ(Select_Module_Zel(kDev, 4), h);
    EXPECT_EQ(Select_Module_Zel(kDev, 5), ZEL_ENOHANDLE);
}

TEST_F(Zel429Local, ThirtyTwoBitModuleIsTested) {
    Plug(1);
    const int h = Init_Module_Zel(kDev, 1, 1, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(cardzel[h].is32bitAccess, 1);
    // Offsets 0 and 2 are the two halves of one 32-bit location, and both must read zero once the
    // open is done.
    EXPECT_EQ(Word(1, 0), 0);
    EXPECT_EQ(Word(1, 2), 0);
}

TEST_F(Zel429Local, RefusalsReleaseWhatTheOpenSetUp) {
    vhlsim::Arinc429Identity fiveChannels;
    fiveChannels.hwRevision = 0x5001;
    Plug(0, fiveChannels);
    vhlsim::Arinc429Model& never = Plug(1);
    never.setReadyDelay(vhlsim::Arinc429Model::kNeverReady);
    SetWord(1, a429::kBoardReady, 0);  // not ready since power-up

    EXPECT_EQ(Init_Module_Zel(kDev, 2, 1, 0), ZEL_EWRONGMODULE);
    EXPECT_EQ(Init_Module_Zel(kDev, 3, 1, 0), ZEL_ENOMODULE);
    // 0x20 is channel 5, and a five-channel module ends at channel 4.
    EXPECT_EQ(Init_Module_Zel(kDev, 0, 0x20, 0), ZEL_ETYPE1_ENABLE);
    // Each refused open must close the device access it had gained; a descriptor left behind by
    // any of the three would be counted here.
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
    usint enabled = 0, xmt = 0;
    EXPECT_EQ(Attach_Module_Zel(kDev, 1, &enabled, &xmt), ZEL_ENOTREADY_OPEN);
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) EXPECT_NE(cardzel[h].allocated, 1u) << h;
}

TEST_F(Zel429Local, NotReadyAfterTheConfiguringReset) {
    vhlsim::Arinc429Model& m = Plug(0);
    const int h = Init_Module_Zel(kDev, 0, 1, 0);
    ASSERT_GE(h, 0);
    // Set only after the first open has succeeded, so that the failure falls on the second open of
    // a handle already in use.
    m.setReadyDelay(vhlsim::Arinc429Model::kNeverReady);
    // The handle is open: the second open skips the first handshake and
    // waits the full twenty polls for the second.
    EXPECT_EQ(Init_Module_Zel(kDev, 0, 1, 0), ZEL_ENOTREADY_CONFIG);
    EXPECT_GT(sim->OpenDescriptors(kDev), 0) << "the open handle keeps its access";
}

TEST_F(Zel429Local, DiscreteBlockAndTheModuleInPositionZero) {
    vhlsim::Arinc429Identity id;
    id.dioHwid = ZEL_DIO_HWID;
    Plug(0, id);
    const int zel = Init_Module_Zel(kDev, 0, 1, 0);
    ASSERT_GE(zel, 0);
    const int dio = Init_Module_DIO(kDev);
    ASSERT_GE(dio, 0);
    EXPECT_NE(dio, zel);
    EXPECT_EQ(Init_Module_DIO(kDev), dio) << "the open block is found again";
    EXPECT_EQ(carddio429[dio].intnum, kIrq);
    EXPECT_EQ(carddio429[dio].vhl_dioreg->threshold, 1) << "the block answered its reset";

    EXPECT_EQ(Release_Module_DIO(zel), ZEL_EBADHANDLE);
    EXPECT_EQ(Release_Module_Zel(dio), ZEL_EBADHANDLE);
    // The module goes first while the block is still open. Descriptors must remain until the block
    // is released too, and only then drop to zero.
    EXPECT_EQ(Release_Module_Zel(zel), 0);
    EXPECT_GT(sim->OpenDescriptors(kDev), 0) << "the block keeps its own access";
    EXPECT_EQ(carddio429[dio].vhl_dioreg->hwid, ZEL_DIO_HWID);
    EXPECT_EQ(Release_Module_DIO(dio), 0);
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);
}

// A VhlPAK board: the discrete block's id in the opened module's memory
// decides the module type and its mask limits.
class Zel429VhlPak : public Zel429Local {
protected:
    Zel429VhlPak() : Zel429Local(0xE902) {}
};

TEST_F(Zel429VhlPak, BlockIdDecidesTypeAndLimits) {
    vhlsim::Arinc429Identity ten, thirteen;
    ten.dioHwid = 10;
    thirteen.dioHwid = 13;
    Plug(0, ten);
    Plug(1, thirteen);

    // 0x7F with 0x40 asks for channel 6 as a transmitter, which this type refuses.
    EXPECT_EQ(Init_Module_Zel(kDev, 0, 0x7F, 0x40), ZEL_ETYPE3_XMT);
    // Even after the refusal g_handlezel names an entry, and that entry must be marked free again.
    EXPECT_EQ(cardzel[g_handlezel].card_addr, ZEL_FREE_ENTRY);
    EXPECT_EQ(Init_Module_Zel(kDev, 1, 0x40, 0), ZEL_ETYPE4_ENABLE);
    EXPECT_EQ(sim->OpenDescriptors(kDev), 0);

    // The widest mask this type takes: channels 0 to 5, with channel 5 transmitting.
    const int h = Init_Module_Zel(kDev, 1, 0x3F, 0x20);
    ASSERT_GE(h, 0);
    EXPECT_EQ(cardzel[h].isVhlPAK, 1);
    EXPECT_EQ(cardzel[h].type, ZEL_TYPE_VHLPAK_13);
    EXPECT_EQ(cardzel[h].max_channels, 5);
    EXPECT_EQ(carddio429[h].vhl_dioreg->threshold, 1) << "the block was reset";
}

// --- Rimo box --------------------------------------------------------------

TEST_F(Zel429Box, InitialiseResetAndRelease) {
    const int h = Init_Module_Zel(kBox, 1, 0x3FF, 0x300);
    ASSERT_GE(h, 0);
    EXPECT_EQ(cardzel[h].isRimo, 1);
    // A box's memory is not mapped into the host, so glob stays null and the checks below read
    // through the box.
    EXPECT_EQ(cardzel[h].glob, nullptr);
    EXPECT_EQ(models[1]->resetsCompleted(), 2u);
    EXPECT_EQ(box->readWord(1, a429::kChEnable), 0x3FF);
    // ch_config holds one 16-bit word per channel, so channel 9 lies 18 bytes in. The transmit
    // mask 0x300 covers channels 8 and 9, hence role 2.
    EXPECT_EQ(box->readWord(1, a429::kChConfig + 2 * 9), 2);
    // The resets must reach only the module addressed, not its neighbour in the same box.
    EXPECT_EQ(models[0]->resetsCompleted(), 0u);

    EXPECT_EQ(Test_Rimo_ModuleReset_Zel(h), 0);
    EXPECT_EQ(models[1]->resetsCompleted(), 3u);

    usint enabled = 0, xmt = 0;
    EXPECT_EQ(Attach_Module_Zel(kBox, 1, &enabled, &xmt), h);
    EXPECT_EQ(enabled, 0x3FF);
    EXPECT_EQ(xmt, 0x300);
    EXPECT_EQ(Release_Module_Zel(h), 0);
    EXPECT_EQ(remoteDevices[h + ZEL_SLOT_OFFSET].allocated, 0u) << "the slot is given back";
    EXPECT_EQ(Init_Module_Zel(kBox, 1, 1, 0), h) << "and can be set up again";
}

TEST_F(Zel429Box, DiscreteBlockIsTheBoxsDiscreteModule) {
    const int zel = Init_Module_Zel(kBox, 0, 1, 0);
    ASSERT_GE(zel, 0);
    const int dio = Init_Module_DIO(kBox);
    ASSERT_GE(dio, 0);
    EXPECT_NE(dio, zel);
    const t_INSTANCE_DIO& d = carddio429[dio];
    EXPECT_EQ(d.isRimo, 1);
    ASSERT_GE(d.rimoDiscrHandle, 0);
    // The discrete handle is kept in both tables under the shared index, and the two copies must
    // agree.
    EXPECT_EQ(cardzel[dio].rimoDiscrHandle, d.rimoDiscrHandle);
    EXPECT_EQ(carddiscr[d.rimoDiscrHandle].originalModuleNumber, 2);
    EXPECT_EQ(d.outChannelShadow[3], 1);
    EXPECT_EQ(d.outChannelShadowNeedsFlush, 1);
    EXPECT_EQ(d.intnum, 1);

    // Copied before the release, because d refers to the live table entry and its handle becomes
    // -1 there.
    const int discrete = d.rimoDiscrHandle;
    EXPECT_EQ(Release_Module_DIO(dio), 0);
    EXPECT_FALSE(carddiscr[discrete].allocated) << "the discrete module was released";
    EXPECT_EQ(carddio429[dio].rimoDiscrHandle, -1);
    EXPECT_EQ(cardzel[zel].isRimo, 1) << "the 429 handle keeps its box";
}

}  // namespace
