// Opening and releasing remote access end to end: slots on the box emulator
// over UDP on 127.0.0.1 and behind the stand-in USB bridges, the access
// functions, the one-shot functions and the box-feature queries through them.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "EmulatedBox.h"
#include "Host2Dpr.h"
#include "Host2Dpr_Error.h"

namespace {

using vhlsim::Channel;
using vhltest::OpenSockets;

// A slot counts as free once its flags, its use count and both channel pointers are back to their
// empty state. Checking them together catches a failed open or a release that resets the counters
// but leaves a channel attached.
bool IsFree(int slot) {
    const t_RemoteDeviceInfo& e = remoteDevices[slot];
    return e.allocated == 0 && e.connectCount == 0 && !e.remoteAccess &&
           e.currentDeviceNum == REMOTE_FREE_NUM && e.pHostToDeviceRawMemory == nullptr &&
           e.pHostToDeviceInterrupt == nullptr;
}

// Binds a UDP socket to the port on every address: false when it is taken.
bool CanBind(uint16_t port) {
    // The probe socket is closed before returning, so the check does not keep the port taken.
    // Binding to INADDR_ANY also collides with a socket bound to a single address on that port, so
    // a true result means no address has it in use.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return bound;
}

// Binding with port 0, left by the zeroed sockaddr_in, makes the system pick an unused port, and
// getsockname reads back which one. The socket is closed again, so nothing reserves the number; a
// caller that depends on it has to check it once more. The result is in host byte order.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

using RemoteOpen = EmulatedBox;
using NetOpen = NetBox;
using UsbOpen = EmulatedBox;
using ResentOpen = EmulatedBox;
// RemoteOpen, UsbOpen and ResentOpen name the same fixture, but googletest registers parameterized
// tests under the name written in TEST_P. Each alias therefore needs an instantiation of its own,
// or its tests would not run.
INSTANTIATE_TEST_SUITE_P(Links, RemoteOpen, vhltest::kEveryLink, vhltest::LinkTestName);
// These tests use link->usb() without asking which link they run on, so they are instantiated for
// the USB links and not for UDP.
INSTANTIATE_TEST_SUITE_P(Links, UsbOpen, vhltest::kUsbLinks, vhltest::LinkTestName);
INSTANTIATE_TEST_SUITE_P(Links, ResentOpen, vhltest::kEveryLink, vhltest::LinkTestName);

// Follows the process's socket count through the life of two slots: four above the start with both
// open, two after slot 100 is released, and back at the start after slot 101. A leaked or shared
// socket would change one of these sums.
TEST_F(NetOpen, NetSlotsOfOneBoxOwnTheirChannelsAndCountTheirUses) {
    const int sockets = OpenSockets();
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 1, 101), 0);
    // References into the slot table, not copies: the checks after later opens and releases read
    // the slot's current state through them.
    const t_RemoteDeviceInfo& a = remoteDevices[100];
    const t_RemoteDeviceInfo& b = remoteDevices[101];
    for (const t_RemoteDeviceInfo* e : {&a, &b}) {
        EXPECT_EQ(e->allocated, 1);
        EXPECT_EQ(e->connectCount, 1);
        EXPECT_TRUE(e->remoteAccess && e->isNetConnection);
        EXPECT_FALSE(e->isUsb2xxConnection || e->isUsb3xxConnection);
        ASSERT_NE(e->pHostToDeviceRawMemory, nullptr);
        ASSERT_NE(e->pHostToDeviceInterrupt, nullptr);
        // Over UDP the two channels of a slot are separate objects. On USB 3 one object serves as
        // both, which SlotsOfOneBoxShareOneConnection checks.
        EXPECT_NE(e->pHostToDeviceRawMemory, e->pHostToDeviceInterrupt);
    }
    EXPECT_NE(a.pHostToDeviceRawMemory, b.pHostToDeviceRawMemory);
    EXPECT_NE(a.pHostToDeviceInterrupt, b.pHostToDeviceInterrupt);
    EXPECT_EQ(OpenSockets(), sockets + 4);  // two sockets per slot

    // A second open of a slot adds a use and no connection.
    CHost2Dpr* const data = a.pHostToDeviceRawMemory;
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    EXPECT_EQ(a.connectCount, 2);
    EXPECT_EQ(a.pHostToDeviceRawMemory, data);
    EXPECT_EQ(OpenSockets(), sockets + 4);

    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    EXPECT_EQ(a.connectCount, 1);
    b2drmReleaseRemoteAccessToDevice(kDevice, 1, 100);  // not the module it holds: no release
    // The device number has to match as well as the module. Here the module is right and the
    // device is not, and the use count must stay at 1.
    b2drmReleaseRemoteAccessToDevice(kDevice + 1, 0, 100);
    EXPECT_EQ(a.connectCount, 1);
    EXPECT_EQ(a.pHostToDeviceRawMemory, data);
    // The second matching release takes the count from 1 to 0, and with it go the slot's two
    // sockets.
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    EXPECT_TRUE(IsFree(100));
    EXPECT_EQ(OpenSockets(), sockets + 2);

    // The other slot still reaches the box.
    box->writeWord(1, 0x10, 0xCAFE);
    EXPECT_EQ(b2drmReadWordFromDpr(0x10, "w", 101), 0xCAFE);
    b2drmReleaseRemoteAccessToDevice(kDevice, 1, 101);
    EXPECT_TRUE(IsFree(101));
    EXPECT_EQ(OpenSockets(), sockets);
}

TEST_P(RemoteOpen, ModuleTypeAndAccessWidthComeFromTheBox) {
    struct Case {
        WORD moduleInfo;
        WORD optionsReg;
        int moduleType;
        bool is32bit;
    } const cases[] = {
        {0x0025, 0x4, 5, true},
        {0x0025, 0x3, 5, false},  // the box does not take 32-bit accesses
        {0x000D, 0x7, 13, false}, // the module does not
        {0x002D, 0x4, 13, true},
    };
    // In these rows the module type is the information word without bit 0x20: 0x0025 gives 5 and
    // 0x002D gives 13. 32-bit access is expected where that bit and bit 0x4 of the options
    // register are both set. Options 0x3 lack the box's bit, and 0x000D lacks the module's.
    for (const Case& c : cases) {
        // The words sit in the global register block, module 4, two bytes per module from offset
        // 8, so module 2 has its word at 8 + 2 * 2 = 12. They must be in place before the open,
        // which takes the type and width from them.
        box->writeWord(4, 8 + 2 * 2, c.moduleInfo);
        box->writeWord(4, 304, c.optionsReg);
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 2, 102), 0);
        EXPECT_EQ(remoteDevices[102].moduleType, c.moduleType) << c.moduleInfo;
        EXPECT_EQ(remoteDevices[102].deviceModule32bitAccess, c.is32bit) << c.moduleInfo;
        // Releasing in each round makes the next open a first open. On a slot still in use it
        // would just add a use, and the values of the previous row would remain.
        b2drmReleaseRemoteAccessToDevice(kDevice, 2, 102);
    }

    // The global register block is type 0 without a module-information read.
    box->log().clear();
    // The whole box gets a slot derived from its device number, apart from the module slots the
    // tests pick themselves. Its module number is 4, the global register block.
    const int wholeBox = REMOTE_WHOLE_BOX_SLOT_BASE + kDevice;
    ASSERT_EQ(b2drmOpenRimoDevice(kDevice), 0);
    EXPECT_EQ(remoteDevices[wholeBox].moduleType, 0);
    EXPECT_EQ(remoteDevices[wholeBox].currentModuleNum, 4);
    // The block's own information word would be at 8 + 2 * 4 = 16, and the options register is at
    // 304. Neither may be requested, since the type is fixed at 0; the log was cleared just before
    // the open so that earlier reads do not count.
    for (const Request& r : Received(Channel::Data))
        EXPECT_FALSE(r.header.module() == 4 && (r.header.offset == 8 + 2 * 4 || r.header.offset == 304))
            << r.header.offset;
    b2drmReleaseRimoDevice(kDevice);
    EXPECT_TRUE(IsFree(wholeBox));
}

TEST_F(NetOpen, HostUdpPortMovesTheInterruptChannel) {
    const uint16_t intPort = FreePort();
    // The interrupt channel binds the configured port plus one, so the entry is one below the port
    // under test: for 40001 the registry says 40000.
    StartBox("HostUDPPort=" + std::to_string(intPort - 1) + "\n");
    // Shows that the port is still free after the box has started. Without this, the failing bind
    // below could be due to another socket instead of the slot's interrupt channel.
    ASSERT_TRUE(CanBind(intPort));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    EXPECT_FALSE(CanBind(intPort));

    // The interrupt channel talks to the box's port + 1: the release's stop arrives there.
    box->log().clear();
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    EXPECT_TRUE(WaitForByteWrites(0, 0x7012, 0));
    EXPECT_TRUE(CanBind(intPort));
}

// A release ends a pending wait on the box, unless the module type has no
// interrupt request offset: then byte 0 of the module is left alone.
TEST_P(RemoteOpen, ReleaseStopsTheWaitOnlyWhereTheModuleHasARequestOffset) {
    // A marker at the place a stop would hit if the missing request offset were taken as 0: the
    // stop writes byte 0, so 0xAA would turn into 0x00.
    box->writeMemory(2, 0, {0xAA});
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 2, 102), 0);
    ASSERT_EQ(remoteDevices[102].moduleType, 1);
    box->log().clear();
    b2drmReleaseRemoteAccessToDevice(kDevice, 2, 102);
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    // Both stops travel one way to the box, so a stop of module 2 would have
    // arrived first.
    ASSERT_TRUE(WaitForByteWrites(0, 0x7012, 0));

    // The log was cleared after both opens, so the write requests left in it come from the two
    // releases. Exactly one is expected, the stop of module 0.
    std::vector<Request> stops;
    for (const Request& r : Received(InterruptRequests()))
        if (r.header.has(vhlsim::wire::kWrite)) stops.push_back(r);
    ASSERT_EQ(stops.size(), 1u);
    // A byte write of module 0, with the interrupt flag where the channel is in interrupt state.
    EXPECT_EQ(stops[0].header.cmd & 0x1FF, mLink == Link::Usb3 ? 0x08 : 0x28);
    EXPECT_EQ(stops[0].header.offset, 0x7012u);
    EXPECT_EQ(stops[0].body, std::vector<uint8_t>{0});
    EXPECT_EQ(box->readMemory(2, 0, 1)[0], 0xAA);
}

TEST_F(NetOpen, BoxThatDoesNotAnswerLeavesTheSlotFree) {
    struct Case {
        Channel silent;
        int expected;
        const char* what;
        bool prefixedFirewallLine;
    } const cases[] = {
        {Channel::Data, -3291, "Data", false},
        {Channel::Interrupt, -3292, "Interrupt", true},
    };
    StartAlwaysOnLog();
    for (const Case& c : cases) {
        StartBox("");
        // Silences one channel and leaves the other answering. In the Interrupt row the data
        // channel can still connect, so the socket count below also shows that a half-finished
        // open gives back what it had acquired.
        box->faults().inject(vhlsim::Fault::silence().on(c.silent));
        const uint16_t port = c.silent == Channel::Data ? udp->dataPort() : udp->interruptPort();
        // Taken after StartBox, so that sockets belonging to the box's own start are not charged
        // to the failed open.
        const int sockets = OpenSockets();
        // The return value tells which channel failed, -3291 for data and -3292 for interrupt,
        // while the log line carries the underlying error -3283 in both rows.
        EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, 103), c.expected);
        EXPECT_TRUE(IsFree(103));
        EXPECT_EQ(OpenSockets(), sockets);

        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(EndsWith(lines[lines.size() - 2],
                             std::string("b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET ") +
                                 c.what + "-Channel connection [IP=127.0.0.1, UDP Port=" +
                                 std::to_string(port) +
                                 "] on deviceNum [5] and to moduleNum [3] because: errorNum=-3283 " +
                                 Print_Error_RIMO(-3283)))
            << lines[lines.size() - 2];
        // The firewall hint is the last line in both rows, but its form differs: after a data
        // channel failure it stands alone and is compared whole, after an interrupt channel
        // failure it follows the usual line prefix.
        const std::string firewall = "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!";
        if (c.prefixedFirewallLine)
            EXPECT_TRUE(EndsWith(lines.back(), "): " + firewall)) << lines.back();
        else
            EXPECT_EQ(lines.back(), firewall);
    }
}

// Each access function's request as the box received it.
TEST_P(RemoteOpen, AccessFunctionsReachTheBoxThroughTheSlot) {
    const DWORD_PTR base = 0x1000;
    // Slot 100 is addressed by base plus offset and the box must see the bare offset: base + 0x40
    // arrives as 0x40. Slot 103 gets no base here, so its rows pass offsets directly.
    b2drmSetBaseAddress(base, 100);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);  // takes 32-bit accesses
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, 103), 0);  // does not
    ASSERT_TRUE(remoteDevices[100].deviceModule32bitAccess);
    ASSERT_FALSE(remoteDevices[103].deviceModule32bitAccess);

    // The EOM-clear read below uses this array as its destination, so its row has to stay after
    // the buffer write that sends these values.
    WORD words[3] = {0x1111, 0x2222, 0x3333};
    WORD fifo[2] = {};
    // Starts at 1 so that the 0 expected after the loop proves the FIFO read stored a status.
    int fifoStatus = 1;
    struct Case {
        const char* what;
        std::function<void()> access;
        WORD flags;  // command word without version and module
        unsigned module;
        unsigned offset;
        unsigned count;
        std::vector<uint8_t> body;
    } const cases[] = {
        {"word write", [&] { b2drmWriteWordToDpr(base + 0x40, 0x1234, "w", 100); }, 0x18, 0, 0x40, 1,
         {0x34, 0x12}},
        {"byte write", [&] { b2drmWriteByteToDpr(base + 0x45, 0x5A, "b", 100); }, 0x08, 0, 0x45, 1, {0x5A}},
        {"32-bit double word", [&] { b2drmWriteDWordToDpr(base + 0x50, 0x11223344, "d", 100); }, 0x108, 0,
         0x50, 1, {0x44, 0x33, 0x22, 0x11}},
        {"double word as two words", [&] { b2drmWriteDWordToDpr(0x60, 0xAABBCCDD, "d", 103); }, 0x18, 3,
         0x60, 2, {0xDD, 0xCC, 0xBB, 0xAA}},
        {"word buffer", [&] { b2drmWriteWordBufferToDpr(0x70, words, 3, "t", 103); }, 0x18, 3, 0x70, 3,
         {0x11, 0x11, 0x22, 0x22, 0x33, 0x33}},
        {"word read", [&] { b2drmReadWordFromDpr(base + 0x42, "r", 100); }, 0x10, 0, 0x42, 1, {}},
        {"EOM-clear read", [&] { b2drmReadWordBufferFromDpr_AndClearEOMStatus(0x80, words, 2, "e", 103); },
         0x50, 3, 0x80, 2, {}},
        {"FIFO read", [&] { b2drmReadWordFifoFromDpr(0x90, fifo, 2, "f", 103, &fifoStatus); }, 0x90, 3,
         0x90, 2, {}},
    };
    for (const Case& c : cases) {
        // Two rows share the command 0x18 for module 3, the split double word and the word buffer.
        // Without clearing, the search below could match the request of an earlier row.
        box->log().clear();
        c.access();
        // Writes get no reply: the box may still be serving this one.
        const WORD command = c.flags | c.module;
        // The mask drops the header version bits and keeps the flags and the module number. A word
        // write to module 3 is thus 0x18 | 3 = 0x1B on any link.
        auto isThis = [&](const Request& r) { return (r.header.cmd & 0x1FF) == command; };
        ASSERT_TRUE(box->log().waitFor(
            [&](const std::deque<vhlsim::LogEntry>& entries) {
                for (const Request& r : Requests(entries, Channel::Data))
                    if (isThis(r)) return true;
                return false;
            },
            std::chrono::seconds(2)))
            << c.what;
        // The wait above has already seen a matching request and the log is not cleared in
        // between, so the loop that drops trailing requests stops before the vector is empty.
        std::vector<Request> sent = Received(Channel::Data);
        while (!isThis(sent.back())) sent.pop_back();  // the engine's own reads may follow
        const Request& r = sent.back();
        EXPECT_EQ(r.header.cmd & 0x1FF, c.flags | c.module) << c.what;
        EXPECT_EQ(r.header.offset, c.offset) << c.what;
        EXPECT_EQ(r.header.count, c.count) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
    }
    EXPECT_EQ(fifoStatus, 0);
    EXPECT_EQ(box->readWord(0, 0x40), 0x1234);
    EXPECT_EQ(box->readMemory(0, 0x50, 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    // The third word of the buffer written at 0x70 lands at 0x70 + 2 * 2 = 0x74.
    EXPECT_EQ(box->readWord(3, 0x74), 0x3333);

    // What the box holds comes back, low word first for two-word double words.
    box->writeWord(0, 0x42, 0xBEEF);
    box->writeMemory(3, 0x64, {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(b2drmReadWordFromDpr(base + 0x42, "r", 100), 0xBEEF);
    EXPECT_EQ(b2drmReadByteFromDpr(base + 0x45, "r", 100), 0x5A);
    // The bytes 01 02 03 04 form the words 0x0201 and 0x0403; with the low word first they make
    // 0x04030201.
    EXPECT_EQ(b2drmReadDWordFromDpr(0x64, "r", 103), 0x04030201u);
    EXPECT_EQ(b2drmReadDWordFromDpr(base + 0x50, "r", 100), 0x11223344u);
    WORD back[3] = {};
    b2drmReadWordBufferFromDpr(0x70, back, 3, "t", 103);
    EXPECT_EQ(back[2], 0x3333);

    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    b2drmReleaseRemoteAccessToDevice(kDevice, 3, 103);
}

TEST_P(RemoteOpen, OneShotAccessesAndBoxFeaturesOpenAndCloseAConnectionEachTime) {
    const int sockets = OpenSockets();
    EXPECT_EQ(b2drmOpenWriteWORDClose(kDevice, 3, 0x20, "w", 0xBEEF, 777), 0);
    // The write gets no reply, so the call can return before the box has stored the word. The test
    // waits for the value instead of reading it at once.
    EXPECT_EQ(WaitForWord(3, 0x20, 0xBEEF), 0xBEEF);
    WORD table[2] = {0x0102, 0x0304};
    EXPECT_EQ(b2drmOpenWriteWORDBufferClose(kDevice, 3, 0x30, "t", table, 2, 0), 0);
    EXPECT_EQ(WaitForWord(3, 0x32, 0x0304), 0x0304);
    char name[] = "r";
    WORD value = 0;
    EXPECT_EQ(b2drmOpenReadWORDClose(kDevice, 3, 0x20, name, &value, 0), 0);
    EXPECT_EQ(value, 0xBEEF);
    WORD back[2] = {};
    EXPECT_EQ(b2drmOpenReadWORDBufferClose(kDevice, 3, 0x30, name, back, 2, 0), 0);
    EXPECT_EQ(back[0], 0x0102);
    EXPECT_EQ(back[1], 0x0304);

    struct Feature {
        WORD optionsReg;
        BOOL eomClear;
        BOOL fifo;
    } const features[] = {{0x0, FALSE, FALSE}, {0x1, TRUE, FALSE}, {0x2, FALSE, TRUE}, {0x7, TRUE, TRUE}};
    // Bit 0x1 of the options register announces the EOM-clear command and bit 0x2 the FIFO access.
    // The register changes between rounds while the device stays the same, so an answer remembered
    // from an earlier query would fail here.
    for (const Feature& f : features) {
        box->writeWord(4, 304, f.optionsReg);
        EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(kDevice), f.eomClear) << f.optionsReg;
        EXPECT_EQ(b2drmIsRimoFifoRWSupported(kDevice), f.fifo) << f.optionsReg;
    }
    for (int slot = REMOTE_DYNAMIC_SLOT_FIRST; slot <= REMOTE_DYNAMIC_SLOT_LAST; ++slot)
        EXPECT_TRUE(IsFree(slot)) << slot;
    EXPECT_EQ(OpenSockets(), sockets);
    if (IsUsb()) {
        EXPECT_FALSE(link->usb()->isOpen());
    }

    // A local device is answered without a message to anyone.
    box->log().clear();
    // Device 1 is not remote: the query answers false and the one-shot read returns -3286, and the
    // log must stay empty after both.
    EXPECT_FALSE(b2drmIsCmdClearEOMStatusSupported(1));
    EXPECT_EQ(b2drmOpenReadWORDClose(1, 4, 304, name, &value, 0), -3286);
    EXPECT_TRUE(box->log().entries().empty());
}

// Every module of a USB box rides on the first connection to it.
TEST_P(UsbOpen, SlotsOfOneBoxShareOneConnection) {
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 1, 101), 0);
    const t_RemoteDeviceInfo& a = remoteDevices[100];
    const t_RemoteDeviceInfo& b = remoteDevices[101];
    ASSERT_NE(a.pHostToDeviceRawMemory, nullptr);
    EXPECT_EQ(b.pHostToDeviceRawMemory, a.pHostToDeviceRawMemory);
    EXPECT_EQ(b.pHostToDeviceInterrupt, a.pHostToDeviceInterrupt);
    // Compares two truths: the interrupt and data pointers are the same object exactly when the
    // link is USB 3. On USB 2 the box has two channel objects, still shared by both slots.
    EXPECT_EQ(a.pHostToDeviceInterrupt == a.pHostToDeviceRawMemory, mLink == Link::Usb3);
    EXPECT_EQ(a.isUsb2xxConnection, mLink == Link::Usb2);
    EXPECT_EQ(a.isUsb3xxConnection, mLink == Link::Usb3);
    EXPECT_STREQ(b.serialNumStr, "VR000123");
    EXPECT_EQ(a.vendorId, 0x0403);

    // The slot that opened the connection goes first; the other keeps it.
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
    EXPECT_TRUE(IsFree(100));
    // The shared connection belongs to its remaining users, not to the slot that opened it.
    // Closing it here would leave slot 101 with pointers to a dead channel.
    EXPECT_TRUE(link->usb()->isOpen());
    box->writeWord(1, 0x10, 0xCAFE);
    EXPECT_EQ(b2drmReadWordFromDpr(0x10, "w", 101), 0xCAFE);
    b2drmReleaseRemoteAccessToDevice(kDevice, 1, 101);
    EXPECT_TRUE(IsFree(101));
    EXPECT_FALSE(link->usb()->isOpen(vhlsim::Channel::Data));
    EXPECT_FALSE(link->usb()->isOpen(vhlsim::Channel::Interrupt));
}

// Serial "*" names the single attached box, open under whatever device number.
TEST_P(UsbOpen, StarSerialRidesOnTheOpenConnectionOfTheBox) {
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
    // Both entries describe the one attached box, device 5 by its serial number and device 6 by
    // "*". The slot opened as device 6 must still find the connection of device 5 and record the
    // real serial number.
    vhltest::WriteRegistry(link->RegistryEntry() + link->RegistryEntryAs(6, "*"));
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(6, 3, 103), 0);
    EXPECT_EQ(remoteDevices[103].pHostToDeviceRawMemory, remoteDevices[100].pHostToDeviceRawMemory);
    EXPECT_STREQ(remoteDevices[103].serialNumStr, "VR000123");
    box->writeWord(3, 0x20, 0x5150);
    EXPECT_EQ(b2drmReadWordFromDpr(0x20, "w", 103), 0x5150);
    b2drmReleaseRemoteAccessToDevice(6, 3, 103);
    b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);

    // Alone it opens the box by its description.
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(6, 3, 103), 0);
    // The word written before is still in the box's memory, so reading it over the new connection
    // shows that the same box was reached.
    EXPECT_EQ(b2drmReadWordFromDpr(0x20, "w", 103), 0x5150);
    b2drmReleaseRemoteAccessToDevice(6, 3, 103);
}

TEST_P(UsbOpen, BoxThatIsNotAttachedIsNotFoundAndTheAttachedSerialsAreLogged) {
    StartAlwaysOnLog();
    // The registry asks for a serial number that the attached box, VR000123, does not have.
    vhltest::WriteRegistry(link->RegistryEntry("", "VR999999"));
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 1, 104), -3288);
    EXPECT_TRUE(IsFree(104));
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    const std::string pid = mLink == Link::Usb3 ? "601F" : "6010";
    // The open returns -3288, while the cause, -3102, appears in the log alone. The line is
    // searched rather than compared to its end, which leaves the error text after the number open.
    EXPECT_NE(lines[lines.size() - 2].find("): b2drm: b2drmInitRemoteAccessToDevice Failed to initialize USB "
                                           "Data-Channel connection [VID=0403, PID=" +
                                           pid + "] on deviceNum [5] and to moduleNum [1] because: errorNum=-3102"),
              std::string::npos)
        << lines[lines.size() - 2];
    const std::string cls = mLink == Link::Usb3 ? "CUsbFtd3xx" : "CUsbFtd2xx";
    const std::string init = mLink == Link::Usb3 ? "Init_Usb3xx" : "Init_Usb2xx";
    EXPECT_TRUE(EndsWith(lines.back(), "): b2drm: b2drmInitRemoteAccessToDevice Additional error info: [" + cls +
                                           "::mOpen] Error calling " + init +
                                           ": Device with requested serial number was not found.; [" + cls +
                                           "::mOpen] (These serial-numbered devices were found: \"VR000123\")"))
        << lines.back();
}

// The open of a box that answers nothing fails as the channel's open,
// within the time its negotiation takes, and holds no bridge afterwards.
TEST_P(UsbOpen, BoxThatNeverAnswersIsNotOpened) {
    StartAlwaysOnLog();
    box->faults().inject(vhlsim::Fault::silence().on(vhlsim::Channel::Data));
    const vhltest::Clock::time_point start = vhltest::Clock::now();
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 1, 104), -3288);
    const long elapsed = vhltest::ElapsedMs(start);
    RecordProperty("module_open_ms", std::to_string(elapsed));
    // An upper bound on the retries of the negotiation, in milliseconds. The measured time is also
    // recorded as a test property, so that it shows in the report when the test passes.
    EXPECT_LE(elapsed, 5600);
    EXPECT_TRUE(IsFree(104));
    EXPECT_FALSE(link->usb()->isOpen());
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    // A silent box and an absent one both return -3288; the logged cause tells them apart, -3284
    // here against -3102 for a serial number that is not attached.
    EXPECT_NE(lines.back().find(std::string("] on deviceNum [5] and to moduleNum [1] because: errorNum=-3284 ") +
                                Print_Error_RIMO(-3284)),
              std::string::npos)
        << lines.back();
}

TEST_P(UsbOpen, StarSerialWithTwoBoxesAttachedIsRefused) {
    // Keeps a second box attached until the test ends, so "*" no longer names a single box. The
    // open must refuse to choose and must leave both bridges closed.
    vhltest::BoxOnLink second(mLink, Description(), kDevice, "VR000456");
    vhltest::WriteRegistry(link->RegistryEntry("", "*"));
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), -3294);
    EXPECT_TRUE(IsFree(100));
    EXPECT_FALSE(link->usb()->isOpen());
    EXPECT_FALSE(second.usb()->isOpen());
}

// Needs no box fixture: the registry entry alone combines product 601F with the device type of the
// other USB link, and the open is refused with -3293.
TEST(UsbRegistry, TheUsb3BoxModelOnAUsb2LinkIsRefused) {
    vhltest::WriteRegistry("[DEV8]\nIsRemote=1\nConnectType=USB\nDeviceType=VHL-RIMO2\nVendorID=0403\n"
                           "ProductID=601F\nSerial_Number=VR000123\n");
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(8, 1, 104), -3293);
    EXPECT_TRUE(IsFree(104));
}

// Long transfers are split by the largest message of the link: 1471 bytes
// on UDP (and 720 words a read), 256 on USB 2, 224 on USB 3.
TEST_P(RemoteOpen, LongTransfersAreSplitByTheLinksMessageSize) {
    // Each full part carries its words plus 8 further bytes: (256 - 8) / 2 = 124 words on USB 2
    // and (224 - 8) / 2 = 108 on USB 3. The last part takes the rest, 300 - 248 = 52 or 300 - 216
    // = 84. On UDP the 600 bytes fit into one message.
    const std::vector<unsigned> counts = mLink == Link::Net    ? std::vector<unsigned>{300}
                                         : mLink == Link::Usb2 ? std::vector<unsigned>{124, 124, 52}
                                                               : std::vector<unsigned>{108, 108, 84};
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, 103), 0);
    std::vector<WORD> words(300);
    // Every word is different, so a part that is lost, repeated or put in the wrong place shows up
    // in the comparison.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<WORD>(0x4000 + i);

    box->log().clear();
    b2drmWriteWordBufferToDpr(0x800, words.data(), 300, "w", 103);
    std::vector<WORD> back(300);
    b2drmReadWordBufferFromDpr(0x800, back.data(), 300, "r", 103);
    EXPECT_EQ(back, words);

    std::vector<Request> writes;
    std::vector<Request> reads;
    for (const Request& r : Received(vhlsim::Channel::Data)) {
        // The transfer itself starts at 0x800, so skipping single-word requests at offset 0 cannot
        // hide one of its parts.
        if (r.header.offset == 0 && r.header.count == 1) continue;  // the sync reads of a split write
        (r.header.has(vhlsim::wire::kWrite) ? writes : reads).push_back(r);
    }
    for (const std::vector<Request>* sent : {&writes, &reads}) {
        SCOPED_TRACE(sent == &writes ? "write" : "read");
        ASSERT_EQ(sent->size(), counts.size());
        unsigned offset = 0x800;
        for (size_t i = 0; i < sent->size(); ++i) {
            EXPECT_EQ((*sent)[i].header.count, counts[i]) << i;
            EXPECT_EQ((*sent)[i].header.offset, offset) << i;
            // Offsets count bytes and counts are words. On USB 2 the parts start at 0x800, 0x8F8
            // and 0x9F0.
            offset += 2 * counts[i];
        }
    }
    b2drmReleaseRemoteAccessToDevice(kDevice, 3, 103);
}

// The box's offer decides the header version of every request, the arming
// and stopping writes of the interrupt side included.
TEST_P(RemoteOpen, EveryRequestSpeaksTheNegotiatedHeaderVersion) {
    for (uint32_t commOptions : {0u, 1u}) {
        SCOPED_TRACE(commOptions);
        vhlsim::CarrierDescription d = Description();
        d.commOptions = commOptions;
        StartBox("", d);
        ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 0, 100), 0);
        EXPECT_EQ(remoteDevices[100].pHostToDeviceRawMemory->GetMsgHeaderVersion(), commOptions);
        box->log().clear();
        box->writeWord(0, 0x10, 0x1234);
        EXPECT_EQ(b2drmReadWordFromDpr(0x10, "r", 100), 0x1234);
        // A wait with time-out 0 still arms the module before it gives up, which puts the arming
        // write into the log; the release after it adds the stop.
        EXPECT_EQ(b2drmWaitForModuleInterrupt(100, 0), -1038);
        b2drmReleaseRemoteAccessToDevice(kDevice, 0, 100);
        // The stop is sent without a reply, so the log is read only after it has arrived.
        ASSERT_TRUE(WaitForByteWrites(0, 0x7012, 0));
        std::vector<Request> sent = Received(vhlsim::Channel::Data);
        // Where interrupt requests travel on the data channel they are already in the list, and
        // adding them again would count them twice towards the three expected below.
        if (InterruptRequests() != vhlsim::Channel::Data) {
            const std::vector<Request> interrupt = Received(InterruptRequests());
            sent.insert(sent.end(), interrupt.begin(), interrupt.end());
        }
        ASSERT_GE(sent.size(), 3u);  // the read, the arm and the stop
        for (const Request& r : sent) EXPECT_EQ(r.header.version(), commOptions) << r.header.cmd;
    }
}

// A lost reply costs one resend of the same request.
TEST_P(ResentOpen, LostReplyCostsOneResend) {
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, 3, 103), 0);
    box->writeWord(3, 0x30, 0xD00D);
    box->log().clear();
    // The box receives the request but its answer is lost, so the read can succeed only by asking
    // again. The log was cleared after the open, which leaves exactly the first request and its
    // repeat to compare.
    box->faults().inject(vhlsim::Fault::drop().on(vhlsim::Channel::Data));
    EXPECT_EQ(b2drmReadWordFromDpr(0x30, "r", 103), 0xD00D);
    const std::vector<Request> sent = Received(vhlsim::Channel::Data);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header.cmd, sent[1].header.cmd);
    EXPECT_EQ(sent[0].header.offset, sent[1].header.offset);
    b2drmReleaseRemoteAccessToDevice(kDevice, 3, 103);
}
