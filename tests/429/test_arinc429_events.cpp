// The 429 firmware model's receive events on a plain image: label filters
// of channel rings and of the merged ring, and the interrupt causes with
// their busy bit, status, chan_int and raise.
#include "ModuleMap.h"
#include "firmware/Arinc429Model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vhlsim::Arinc429Model;
using namespace img;

// Start of a table with one 16-bit word per label, so 256 labels fill 0x4000 to 0x41FF. The filter
// test and the lookup test each build their own table here.
constexpr uint32_t kTable = 0x4000;

class ModelEvents : public ::testing::Test {
protected:
    // The model works on the image's own bytes, so a register write through SetW() needs no call
    // to reach it. The 0x3FF masks cover bits 0 to 9, one for each of the ten channels, and role 1
    // makes each channel a receiver.
    ModelEvents() : image(0x10000, 0) {
        model = std::make_unique<Arinc429Model>(image.data(), image.size());
        // The busy bit must be set while the status changes: seen at each raise.
        model->raiseInterrupt = [this] {
            ++raised;
            // ORed rather than assigned, so a nonzero busy word at any one raise survives until
            // the check after the last word.
            busyAtRaise |= W(kIntStatusBusy);
        };
        SetW(kChEnable, 0x3FF);
        SetW(kGlobalStart, 0x3FF);
        for (unsigned ch = 0; ch < 10; ++ch) SetW(kChConfig + 2 * ch, 1);
    }
    uint16_t W(uint32_t off) const { return static_cast<uint16_t>(image[off] | image[off + 1] << 8); }
    void SetW(uint32_t off, uint16_t v) {
        image[off] = static_cast<uint8_t>(v);
        image[off + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Gives the channel 50 entries of 10 bytes. The end register holds the last byte, not the one
    // after it: 8 + 500 - 1 = 507. In `config`, 0x20 selects ring storage, 0x200 adds the label
    // filter and 0x80 arms the label trigger.
    void Ring(unsigned ch, uint16_t config = 0x20) {
        SetW(ChannelReg(ch, kConfig), config);
        SetW(ChannelReg(ch, kRcvStart), 8);
        SetW(ChannelReg(ch, kRcvEnd), 8 + 10 * 50 - 1);
        model->step();
    }
    // Mode 2 stores the words of the channels in one shared ring, here bytes 1000 to 1499, with
    // configuration, count and interrupt registers of its own.
    void Merged(uint16_t config = 0) {
        SetW(kRcvMode, 2);
        SetW(kGlbStart, 1000);
        SetW(kGlbEnd, 1000 + 10 * 50 - 1);
        SetW(kGlbConfig, config);
        model->step();
    }
    // Filter table at kTable keeping only the labels given.
    void KeepLabels(std::initializer_list<unsigned> labels) {
        for (unsigned l = 0; l < 256; ++l) SetW(kTable + 2 * l, 0);
        for (unsigned l : labels) SetW(kTable + 2 * l, 1);
    }

    // Declared before the model, which keeps a pointer into these bytes: the model is destroyed
    // first, and the vector must not be resized.
    std::vector<uint8_t> image;
    std::unique_ptr<Arinc429Model> model;
    unsigned raised = 0;
    uint16_t busyAtRaise = 0;
};

TEST_F(ModelEvents, FiltersKeepOnlyTheLabelsTheTableNames) {
    KeepLabels({0x10, 0x22});
    struct Case {
        const char* name;
        bool merged;
    };
    // The channel ring has to come first: Merged() leaves kRcvMode at 2 and nothing here sets it
    // back.
    for (const Case c : {Case{"channel ring", false}, Case{"merged ring", true}}) {
        SCOPED_TRACE(c.name);
        if (c.merged) {
            Merged(0x200);
            SetW(kGlbFilter, kTable);
        } else {
            Ring(3, 0x220);
            SetW(ChannelReg(3, kRcvFilter), kTable);
        }
        EXPECT_TRUE(model->receive(3, 0xAB000010));
        EXPECT_FALSE(model->receive(3, 0xAB000011)) << "label 0x11 dropped";
        // The label is the low byte alone, so 0xAB000122 passes as label 0x22 whatever the bits
        // above it hold.
        EXPECT_TRUE(model->receive(3, 0xAB000122));
        EXPECT_EQ(c.merged ? W(kGlbCount) : W(ChannelReg(3, kRcvCount)), 2) << "dropped words are not counted";
        // Filter off: everything is stored.
        if (c.merged)
            SetW(kGlbConfig, 0);
        else
            SetW(ChannelReg(3, kConfig), 0x20);
        EXPECT_TRUE(model->receive(3, 0xAB000011));
    }
}

TEST_F(ModelEvents, InterruptCauses) {
    struct Case {
        const char* name;
        uint16_t condition;
        bool labelTrigger;
        uint16_t countTrigger;
        std::vector<uint32_t> words;
        uint16_t status;
        unsigned raises;
    };
    // Each row gives the expected status and raises. With a count trigger of 3, seven words raise
    // at words 3 and 6. In the last row word 1 meets two causes and word 2 three, yet the raises
    // are 2: one per word, while the status gathers 0x07.
    const std::vector<Case> cases = {
        {"no condition", 0x00, false, 0, {0x01, 0x02}, 0, 0},
        {"every word", 0x01, false, 0, {0x01, 0x02}, 0x01, 2},
        {"trigger label", 0x02, true, 0, {0x01, 0x47, 0x02}, 0x02, 1},
        {"trigger label not armed", 0x02, false, 0, {0x47}, 0, 0},
        {"every third word", 0x04, false, 3, {1, 2, 3, 4, 5, 6, 7}, 0x04, 2},
        {"several causes", 0x07, true, 2, {0x47, 0x47}, 0x07, 2},
    };
    for (const Case& c : cases) {
        for (bool merged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (merged ? ", merged" : ", channel"));
            // The fixture's image lives through all the cases, so the mode, both status words and
            // the raise counters have to be cleared, or a case would see the results of the one
            // before.
            SetW(kRcvMode, 0);
            SetW(kChanInt, 0);
            SetW(kGlbIntStatus, 0);
            SetW(ChannelReg(2, kIntStatus), 0);
            raised = 0;
            busyAtRaise = 0;
            if (merged) {
                Merged(c.labelTrigger ? 0x80 : 0);
                SetW(kGlbCount, 0);
                SetW(kGlbIntTrigCond, static_cast<uint16_t>(0x5500 | c.condition));
                SetW(kGlbLblTrig, 0x47);
                SetW(kGlbCntTrig, c.countTrigger);
            } else {
                Ring(2, c.labelTrigger ? 0xA0 : 0x20);
                SetW(ChannelReg(2, kRcvCount), 0);
                SetW(ChannelReg(2, kIntTrigCond), static_cast<uint16_t>(0x5500 | c.condition));
                SetW(ChannelReg(2, kRcvLblTrig), 0x47);
                SetW(ChannelReg(2, kRcvCntTrig), c.countTrigger);
            }
            // Lets the model take the zeroed count before the first word, so that the count
            // trigger counts from this case's words.
            model->step();
            for (uint32_t w : c.words) ASSERT_TRUE(model->receive(2, w));
            EXPECT_EQ(merged ? W(kGlbIntStatus) : W(ChannelReg(2, kIntStatus)), c.status);
            EXPECT_EQ(raised, c.raises);
            // Channel 2 reports in bit 2 of chan_int; the merged ring has bit 10, just above the
            // ten channel bits.
            const uint16_t bit = merged ? 0x400 : 0x004;
            EXPECT_EQ(W(kChanInt), c.raises ? bit : 0);
            EXPECT_EQ(busyAtRaise, 0) << "busy bit cleared before the raise";
            EXPECT_EQ(W(kIntStatusBusy), 0);
        }
    }
}

// Configuration 0 selects lookup storage, where the table gives each label the offset of its
// entry. No trigger condition is set here, so the raise comes from bit 15 in the entry's own
// status word: label 0x30 lands in the default entry without that bit, label 0x31 in the entry at
// 0x5100 with it.
TEST_F(ModelEvents, LookupEntryAskingForAnInterrupt) {
    SetW(ChannelReg(5, kConfig), 0);
    SetW(ChannelReg(5, kRcvLut), kTable);
    for (unsigned l = 0; l < 256; ++l) SetW(kTable + 2 * l, 0x5000);  // default entry
    SetW(kTable + 2 * 0x31, 0x5100);
    SetW(0x5100 + 10, 0x8000);  // status bit 15: interrupt on arrival
    model->step();
    ASSERT_TRUE(model->receive(5, 0x77000030));
    EXPECT_EQ(raised, 0u);
    ASSERT_TRUE(model->receive(5, 0x77000031));
    EXPECT_EQ(raised, 1u);
    EXPECT_EQ(W(ChannelReg(5, kIntStatus)), 0x08);
    EXPECT_EQ(W(kChanInt), 0x20);
}

}  // namespace
