// The multiple wait as the builds for the older driver have it: up to 100
// handles, all of them through the remote-access wait by their slots.
#include "DiscreteBoards.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST_F(RemoteDiscrete, OlderMultipleWaitTakesEveryHandleBySlot) {
    const int h = Init_Module_DISCR(kBox, 0);
    ASSERT_GE(h, 0) << Print_Error_DISCR(h);
    std::vector<int> handles(101, h);
    unsigned long bits = 0x55;
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(101, handles.data(), 0, &bits), -2);
    int outside[] = {h, MAX_DISCR_HANDLES};
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, outside, 0, &bits), -33);
    EXPECT_EQ(bits, 0x55ul);

    // A simulated module has no slot: the remote-access wait refuses it.
    const int simulated = Init_Module_DISCR(0xFFFF, 0);
    int withSimulated[] = {h, simulated};
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(2, withSimulated, 1000, &bits), -3240);

    // Positions above 64 still reach the box's wait.
    box->log().clear();
    std::thread raiser([this] {
        if (WaitForArm(0)) box->raiseInterrupt(0);
    });
    EXPECT_EQ(Wait_For_Multiple_Interrupts_DISCR(100, handles.data(), 3000, &bits), 0);
    raiser.join();
    EXPECT_EQ(bits & 1ul, 1ul);
}
