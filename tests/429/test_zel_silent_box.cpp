// The identification and status reads of a 429 module in a box that stops
// answering: they give the remote-access error instead of the 0 the failed
// read leaves, and the register again once the box answers. The box is the
// emulator with a firmware model in position 0, on each transport.
#include "Zel429Boards.h"
#include "zel_access.h"

#include "BoxOnLink.h"
#include "Host2Dpr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using vhltest::Link;

class ZelSilentBox : public ::testing::TestWithParam<Link> {
protected:
    static constexpr WORD kBox = 9;

    void SetUp() override {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.moduleInfo = {4, 31, 31, 31, 31, 31, 31, 31};
        link = std::make_unique<vhltest::BoxOnLink>(GetParam(), d, kBox);
        model = std::make_unique<vhlsim::Arinc429Model>(link->core().image(0), link->core().imageSize(0));
        link->core().plugModel(0, model.get());
        vhltest::WriteRegistry(link->RegistryEntry());
        handle = Init_Module_Zel(kBox, 0, 0x3FF, 0x300);
        ASSERT_GE(handle, 0);
    }
    void TearDown() override {
        link->restoreReplies();
        ReleaseAllZelHandles();
        link->core().plugModel(0, nullptr);
        link.reset();
    }

    // What the failed exchange left in the handle's data channel.
    int AccessError() const { return remoteDevices[ZelSlot(handle)].pHostToDeviceRawMemory->GetLastError(); }

    std::unique_ptr<vhltest::BoxOnLink> link;
    std::unique_ptr<vhlsim::Arinc429Model> model;
    int handle = -1;
};

// A failed read over the network waits for every resend (about 2.5 s), so
// the whole table runs on the USB links, whose failed reads end at once.
using ZelSilentUsbBox = ZelSilentBox;

}  // namespace

INSTANTIATE_TEST_SUITE_P(Links, ZelSilentBox, vhltest::kEveryLink, vhltest::LinkTestName);
INSTANTIATE_TEST_SUITE_P(Links, ZelSilentUsbBox, vhltest::kUsbLinks, vhltest::LinkTestName);

TEST_P(ZelSilentBox, RevisionReadGivesTheAccessErrorUntilTheBoxAnswersAgain) {
    const int revision = model->identity().revision;
    ASSERT_EQ(Read_Revision_Zel(handle), revision);

    link->failReplies();
    const int failed = Read_Revision_Zel(handle);
    EXPECT_LT(failed, 0);
    EXPECT_EQ(failed, AccessError());

    link->restoreReplies();
    EXPECT_EQ(Read_Revision_Zel(handle), revision);
}

TEST_P(ZelSilentUsbBox, EveryIdentificationAndStatusReadReportsTheFailure) {
    struct Call {
        const char* name;
        std::function<int(int)> call;
    };
    const Call calls[] = {
        {"Read_Revision_Zel", Read_Revision_Zel},
        {"Read_SerialNumber_Zel", Read_SerialNumber_Zel},
        {"Read_Board_Status_Zel", Read_Board_Status_Zel},
        {"Read_Global_Start_Zel", Read_Global_Start_Zel},
        {"Read_HwRevision_Zel", Read_HwRevision_Zel},
        {"Read_Number_Of_Channels_Zel", Read_Number_Of_Channels_Zel},
        {"Read_Chan_Config_Stat_Zel", [](int h) { return Read_Chan_Config_Stat_Zel(h, 9); }},
        {"Read_Chan_Config_Register_Zel", [](int h) { return Read_Chan_Config_Register_Zel(h, 9); }},
        // Takes the revision first: a box that did not answer is not firmware
        // without the feature (-475).
        {"Set_Transmit_Message_Once_Zel", [](int h) { return Set_Transmit_Message_Once_Zel(h, 9, 1); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        const int answered = c.call(handle);
        link->failReplies();
        const int failed = c.call(handle);
        EXPECT_LT(failed, 0);
        EXPECT_EQ(failed, AccessError());
        EXPECT_NE(failed, answered);
        link->restoreReplies();
        EXPECT_EQ(c.call(handle), answered);
    }
}
