// Global register block: the word order of the box's network addresses, and
// the carrier model's image of a description. (Every offset of the block is
// checked at compile time in its header.)
#include "tarnglobalregs.h"

#include "firmware/CarrierModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The block as a 512-byte image written word by word, as a box would.
struct Image {
    alignas(t_globalRegsTarn) std::array<uint8_t, sizeof(t_globalRegsTarn)> bytes{};
    void setWord(uint32_t offset, uint16_t v) {
        bytes[offset] = static_cast<uint8_t>(v);
        bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
    }
    const volatile t_globalRegsTarn& regs() const {
        return *reinterpret_cast<const volatile t_globalRegsTarn*>(bytes.data());
    }
};

uint8_t Hi(uint32_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Lo(uint32_t word) { return static_cast<uint8_t>(word); }

TEST(GlobalRegs, NetworkAddressWordsSitInTheDoubleWordFields) {
    Image img;
    img.setWord(0x1E0, 0xBEEF);  // not part of the address
    img.setWord(0x1E2, 0x0011);
    img.setWord(0x1E4, 0x2233);
    img.setWord(0x1E6, 0x4455);
    img.setWord(0x1F0, 0xC0A8);
    img.setWord(0x1F2, 0x0102);

    const volatile t_globalRegsTarn& g = img.regs();
    uint32_t mac0 = g.MACaddress[0] >> 16;  // the word at 0x1E2
    uint32_t mac1 = g.MACaddress[1] & 0xFFFF;
    uint32_t mac2 = g.MACaddress[1] >> 16;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", Hi(mac0), Lo(mac0), Hi(mac1), Lo(mac1), Hi(mac2),
                  Lo(mac2));
    EXPECT_STREQ("00:11:22:33:44:55", mac);

    uint32_t ip = g.IPaddress;
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", Hi(ip), Lo(ip), Hi(ip >> 16), Lo(ip >> 16));
    EXPECT_STREQ("192.168.1.2", text);
}

TEST(CarrierModel, WritesTheDescriptionIntoItsRegisters) {
    Image img;
    std::memset(img.bytes.data(), 0xEE, img.bytes.size());
    vhlsim::CarrierDescription d;
    d.boardSigId = 0x9E03;
    d.boardType = 0xE900;
    d.moduleInfo = {0x04, 0x24, 0x0D, 0x1F, 0x05, 0x06, 0x07, 0x2A};
    d.commOptions = 0x00050001;
    d.optionsReg = 0x0007;
    vhlsim::CarrierModel model(img.bytes.data(), img.bytes.size(), d);

    const volatile t_globalRegsTarn& g = model.regs();
    EXPECT_EQ(0x9E03, g.boardSigId);
    EXPECT_EQ(0xE900, g.boardType);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(d.moduleInfo[m], g.moduleInfo[m]) << "module " << m;
        EXPECT_EQ(d.moduleInfo[m + 4], g.moduleInfoSecondGroup[m]) << "module " << m + 4;
    }
    EXPECT_EQ(0x00050001u, g.CommOptions);
    EXPECT_EQ(0x0001, model.word(0x104));  // low word first
    EXPECT_EQ(0x0007, g.OptionsReg);
    EXPECT_EQ(0xEEEE, g.fpgaRevision);  // what the description does not name is left alone
}

TEST(CarrierModel, RefusesAnImageSmallerThanTheBlock) {
    std::array<uint8_t, 256> small{};
    EXPECT_THROW(vhlsim::CarrierModel(small.data(), small.size(), vhlsim::CarrierDescription()),
                 std::invalid_argument);
}

}  // namespace
