// 429 modules for the library's tests: a local carrier board on the
// simulated driver and a Rimo box on the emulator over UDP, each module
// played by an Arinc429Model. On the board the models run from a stepping
// thread, as firmware beside the host; on the box they run on its accesses,
// so that a reset completes before the next read.
#ifndef VHL_TEST_ZEL429BOARDS_H
#define VHL_TEST_ZEL429BOARDS_H

#include "vhlzel.h"

#include "Bridge2DeviceRawMemory.h"
#include "SimKernelDriver.h"
#include "TestSupport.h"
#include "emulator/BoxCore.h"
#include "emulator/UdpFrontEnd.h"
#include "firmware/Arinc429Model.h"
#include "firmware/Arinc429Transmitter.h"
#include "firmware/DiscreteModel.h"
#include "firmware/ModelStepper.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Releases every handle still open, discrete blocks included.
inline void ReleaseAllZelHandles() {
    for (int h = 0; h < ZEL_MAX_HANDLES; ++h) {
        if (cardzel[h].allocated == 1 && !cardzel[h].heldByDio) Release_Module_Zel(h);
        if (carddio429[h].allocated == 1 && !carddio429[h].heldBy429) Release_Module_DIO(h);
    }
}

// A transmitter model on a module's image whose channel txChannel sends to
// the given channels of rx. Wired before it is stepped: the wiring table
// is not guarded.
inline std::unique_ptr<vhlsim::Arinc429Transmitter> WiredTransmitter(uint8_t* image, size_t size, unsigned txChannel,
                                                                     vhlsim::Arinc429Model& rx,
                                                                     std::initializer_list<unsigned> rxChannels) {
    auto tx = std::make_unique<vhlsim::Arinc429Transmitter>(image, size);
    for (unsigned ch : rxChannels) tx->wire(txChannel, rx, ch);
    return tx;
}

// Device 6 on the simulated driver: a PCI Express carrier (or a board of
// the given type) with 429 modules in positions 0, 1 (32-bit type code
// 0x24) and 4, a discrete module in 2, nothing in 3; banks of 64 KiB, IRQ
// 11. Plug() puts a model into a position. Apart from the fixture, so that
// a box fixture can have the board too.
class Zel429DriverBoard {
protected:
    static constexpr WORD kDev = 6;
    static constexpr WORD kPcieCarrier = 0xE900;
    static constexpr uint32_t kBankLength = 0x10000;
    static constexpr int kIrq = 11;

    static int BankOf(int module) { return module > 3 ? module + 1 : module; }

    explicit Zel429DriverBoard(WORD type = kPcieCarrier) : boardType(type) {}

    void InstallBoard() {
        vhlsim::SimBoard b;
        b.device = kDev;
        b.carrier.boardSigId = 0x9E00;
        b.carrier.boardType = boardType;
        b.carrier.moduleInfo = {4, 0x24, 13, 31, 4, 31, 31, 31};
        for (int bank = 0; bank < 9; ++bank)
            b.banks[bank] = {0xF0000000ull + uint64_t{kBankLength} * bank, bank == 4 ? 512u : kBankLength};
        b.irqNumber = kIrq;
        vhlsim::SimDescription d;
        d.boards.push_back(b);
        sim = &vhlsim::SimKernelDriver::Install(d);
    }
    void UninstallBoard() {
        stepper.stop();
        ReleaseAllZelHandles();
        vhlsim::SimKernelDriver::Uninstall();
        transmitters.clear();
        models.clear();
    }

    vhlsim::Arinc429Model& Plug(int module, const vhlsim::Arinc429Identity& identity = vhlsim::Arinc429Identity()) {
        const int bank = BankOf(module);
        models.push_back(std::make_unique<vhlsim::Arinc429Model>(sim->Bank(kDev, bank), kBankLength, identity));
        vhlsim::Arinc429Model& m = *models.back();
        sim->AttachModel(kDev, bank, m);
        stepper.add(&m);
        return m;
    }
    // A transmitter on the module's bank; see WiredTransmitter.
    void PlugTransmitter(int module, unsigned txChannel, vhlsim::Arinc429Model& rx,
                         std::initializer_list<unsigned> rxChannels) {
        transmitters.push_back(
            WiredTransmitter(sim->Bank(kDev, BankOf(module)), kBankLength, txChannel, rx, rxChannels));
        stepper.add(transmitters.back().get());
    }

    // A word of the module's bank as the firmware sees it.
    uint16_t Word(int module, uint32_t offset) {
        const uint8_t* p = sim->Bank(kDev, BankOf(module)) + offset;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

    void SetWord(int module, uint32_t offset, uint16_t value) {
        uint8_t* p = sim->Bank(kDev, BankOf(module)) + offset;
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }

    const WORD boardType;
    vhlsim::SimKernelDriver* sim = nullptr;
    std::vector<std::unique_ptr<vhlsim::Arinc429Model>> models;
    std::vector<std::unique_ptr<vhlsim::Arinc429Transmitter>> transmitters;
    vhlsim::ModelStepper stepper;
};

class Zel429Local : public ::testing::Test, protected Zel429DriverBoard {
protected:
    explicit Zel429Local(WORD type = kPcieCarrier) : Zel429DriverBoard(type) {}

    void SetUp() override { InstallBoard(); }
    void TearDown() override { UninstallBoard(); }
};

// A Rimo box as NET device kBox: 429 modules in positions 0 and 1 and the
// discrete module that serves the box's discrete block in position 2, played
// by models; position 3 empty.
class Zel429Box : public ::testing::Test {
protected:
    static constexpr WORD kBox = 9;

    void SetUp() override {
        vhlsim::CarrierDescription d = vhlsim::defaultBoxDescription();
        d.moduleInfo = {4, 4, 13, 31, 31, 31, 31, 31};
        box = std::make_unique<vhlsim::BoxCore>(d);
        for (int m = 0; m < 2; ++m) {
            models[m] = std::make_unique<vhlsim::Arinc429Model>(box->image(m), box->imageSize(m));
            box->plugModel(m, models[m].get());
        }
        discrete = std::make_unique<vhlsim::DiscreteModel>(box->image(2), box->imageSize(2),
                                                           vhlsim::DiscreteIdentity());
        box->plugModel(2, discrete.get());
        udp = std::make_unique<vhlsim::UdpFrontEnd>(*box);
        udp->start(0);
        vhltest::WriteRegistry(vhltest::NetRegistryEntry(kBox, udp->dataPort()));
    }
    void TearDown() override {
        txStepper.reset();
        ReleaseAllZelHandles();
        udp.reset();
        for (int m = 0; m < 3; ++m) box->plugModel(m, nullptr);
    }

    // A transmitter on the module's image (see WiredTransmitter), stepped
    // from a thread of its own: it sends on time, not on the box's accesses.
    void PlugTransmitter(int module, unsigned txChannel, vhlsim::Arinc429Model& rx,
                         std::initializer_list<unsigned> rxChannels) {
        tx = WiredTransmitter(box->image(module), box->imageSize(module), txChannel, rx, rxChannels);
        txStepper = std::make_unique<vhlsim::ModelStepper>();
        txStepper->add(tx.get());
    }

    std::unique_ptr<vhlsim::BoxCore> box;
    std::array<std::unique_ptr<vhlsim::Arinc429Model>, 2> models;
    std::unique_ptr<vhlsim::DiscreteModel> discrete;
    std::unique_ptr<vhlsim::UdpFrontEnd> udp;
    std::unique_ptr<vhlsim::Arinc429Transmitter> tx;
    std::unique_ptr<vhlsim::ModelStepper> txStepper;
};

// --- End to end: a message sent by one module's transmitter --------------------

// Words of the message: 0x1234 high, 0x5670 + i low.
constexpr usint kMessageWords = 5;

// A handle whose only channel, `channel`, transmits.
inline int OpenTransmitter(WORD device, WORD module, usint channel) {
    return Init_Module_Zel(device, module, 1 << channel, 1 << channel);
}

// Loads the message on the channel, to be sent `passes` times, and starts it.
inline void StartMessage(int hTx, usint channel, usint passes) {
    ASSERT_EQ(Setup_Transmit_Channel_Zel(hTx, channel, 1, 3, passes), 0);
    ASSERT_EQ(Allocate_Message_Zel(hTx, channel, kMessageWords), 1);
    std::vector<usint> data;
    for (usint i = 0; i < kMessageWords; ++i) {
        data.push_back(0x1234);
        data.push_back(static_cast<usint>(0x5670 + i));
    }
    ASSERT_EQ(Load_Message_Zel(hTx, channel, 1, 0, kMessageWords, 4, 10, data.data()), 0);
    ASSERT_EQ(Start_Channel_Zel(hTx, channel), 0);
}

// Appends what `read` (room for a batch of entries: the count read) returns
// until `want` entries arrived or `within` passed.
inline void ReadEntries(std::vector<SEQ_DATA>& got, size_t want, std::chrono::seconds within,
                        const std::function<int(SEQ_DATA* batch, usint room)>& read) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        SEQ_DATA batch[32];
        const int n = read(batch, 32);
        ASSERT_GE(n, 0);
        got.insert(got.end(), batch, batch + n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

#endif
