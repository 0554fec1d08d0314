// CRIMOInterface on the USB stand-in bridges: connecting by serial number,
// by "*" and by registry entry, the failure lines, and the listing and
// cable queries that ask the two shims.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RimoBox.h"
#include "usb/UsbBoxes.h"

namespace {

using rimotest::kDevice;
namespace usb = vhlsim::usb;
using usb::Bridge;

struct BoxSpec {
    Bridge bridge;
    std::string serial;
    std::string model;  // USB 2 only
};

class RimoUsb : public ::testing::Test {
protected:
    // The attached box is made from *core, so the core must outlive it. Members are destroyed in
    // reverse order, which lets usb go first.
    struct Attached {
        std::unique_ptr<vhlsim::BoxCore> core;
        std::unique_ptr<usb::AttachedBox> usb;
    };

    void TearDown() override {
        // The interface goes first, so an open connection is closed while its box is still
        // attached.
        rimo.reset();
        Detach();
    }
    void Detach() {
        // Every attachment is dropped before clear() destroys any core. ClearFaults then removes a
        // planted fault that no call has used up, which would otherwise reach the next case.
        for (Attached& a : boxes) a.usb.reset();
        boxes.clear();
        usb::ClearFaults();
    }

    usb::AttachedBox& Attach(const BoxSpec& spec, const vhlsim::CarrierDescription& d = rimotest::Description()) {
        Attached a;
        a.core = std::make_unique<vhlsim::BoxCore>(d);
        if (spec.bridge == Bridge::Usb2) {
            usb::Usb2Listing listing;
            listing.serial = spec.serial;
            listing.model = spec.model;
            a.usb = usb::AttachUsb2Box(*a.core, listing);
        } else {
            usb::Usb3Listing listing;
            listing.serial = spec.serial;
            a.usb = usb::AttachUsb3Box(*a.core, listing);
        }
        boxes.push_back(std::move(a));
        // The box lives on the heap, so this reference survives boxes growing, but not Detach(),
        // which the loops therefore call last.
        return *boxes.back().usb;
    }
    void Attach(const std::vector<BoxSpec>& specs) {
        for (const BoxSpec& s : specs) Attach(s);
    }
    bool AnyOpen() const {
        for (const Attached& a : boxes)
            if (a.usb->isOpen()) return true;
        return false;
    }
    int UsbConnect(const std::string& serial) {
        std::string text = serial;
        return rimo->USBConnect_Rimo(text.data());
    }
    ConnectionType Type() {
        // Starts from a known value, so the answer is defined even if the query leaves it alone
        // while disconnected.
        ConnectionType type = CONNECT_TYPE_NONE;
        rimo->GetThisConnectionType_Rimo(&type);
        return type;
    }

    std::vector<Attached> boxes;
    std::unique_ptr<CRIMOInterface> rimo = std::make_unique<CRIMOInterface>();
};

const BoxSpec kZel = {Bridge::Usb2, "CVHL0429000042", "KOR-429RIMO/Zel"};
const BoxSpec kQz = {Bridge::Usb2, "CVHL1553000007", "VHL-1553RIMO/Qz"};
const BoxSpec kRimo2 = {Bridge::Usb3, "CVHLRIMO200042", ""};

// A serial beginning with CVHLRIMO2 is looked for on the USB 3 bridge, and the others tried here,
// down to VR000123, on the USB 2 bridge. Each case attaches one box under a listing and checks the
// result, the connection type and the box's own view of being open.
TEST_F(RimoUsb, TheSerialsPrefixChoosesTheBridge) {
    struct Case {
        BoxSpec box;
        std::string serial;
        int result;
        ConnectionType type;
    };
    const Case cases[] = {
        {kQz, kQz.serial, 0, CONNECT_TYPE_USB2XX},
        {kZel, kZel.serial, 0, CONNECT_TYPE_USB2XX},
        {{Bridge::Usb2, "CVHLBris000042", "VHL-BrisGORL-II"}, "CVHLBris000042", 0, CONNECT_TYPE_USB2XX},
        {{Bridge::Usb2, "CVHL1553100042", "VHL-1553-USB/Qz"}, "CVHL1553100042", 0, CONNECT_TYPE_USB2XX},
        {kRimo2, kRimo2.serial, 0, CONNECT_TYPE_USB3XX},
        {{Bridge::Usb2, "VR000123", "VHL-1553RIMO/Qz"}, "VR000123", 0, CONNECT_TYPE_USB2XX},
        // The RIMO2 prefix looks on the USB 3 bridge only.
        {{Bridge::Usb2, "CVHLRIMO200042", "VHL-1553RIMO/Qz"}, "CVHLRIMO200042", -3288, CONNECT_TYPE_NONE},
        {kZel, "CVHL0429000043", -3288, CONNECT_TYPE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial + " on " + c.box.serial);
        usb::AttachedBox& box = Attach(c.box);
        EXPECT_EQ(UsbConnect(c.serial), c.result);
        EXPECT_EQ(Type(), c.type);
        EXPECT_EQ(box.isOpen(), c.result == 0);
        if (c.result == 0) {
            // Reading a register through the new connection shows that data really passes. The
            // value comes from the default description of the emulated box, so it is 0x5508
            // whatever serial or model the box is listed under.
            WORD boardType = 0;
            EXPECT_EQ(rimo->PeekWORD_Rimo(4, 0x32, &boardType), 0);
            EXPECT_EQ(boardType, 0x5508);
        }
        // Also runs after a refused connect, where there is nothing to close.
        rimo->Disconnect_Rimo();
        EXPECT_FALSE(box.isOpen());
        Detach();
    }
}

// "*" needs exactly one attached box, counted over both bridges together, and for USB 2 one of a
// known model. One box on each bridge is therefore as ambiguous as two on the same one, and gives
// the -3288 also used for no box at all.
TEST_F(RimoUsb, StarConnectsTheOneAttachedBoxOfAKnownModel) {
    struct Case {
        const char* what;
        std::vector<BoxSpec> attached;
        int result;
        ConnectionType type;
    };
    const Case cases[] = {
        {"one 1553 box", {kQz}, 0, CONNECT_TYPE_USB2XX},
        {"one 429 box", {kZel}, 0, CONNECT_TYPE_USB2XX},
        {"one GORL box", {{Bridge::Usb2, "CVHLBris000042", "VHL-BrisGORL-II"}}, 0, CONNECT_TYPE_USB2XX},
        {"one 1553 USB device", {{Bridge::Usb2, "CVHL1553100042", "VHL-1553-USB/Qz"}}, 0, CONNECT_TYPE_USB2XX},
        {"one RIMO2 box", {kRimo2}, 0, CONNECT_TYPE_USB3XX},
        {"one box of no known model", {{Bridge::Usb2, "CVHL0429000042", "OTHER-MODEL/Xyz"}}, -3288, CONNECT_TYPE_NONE},
        {"no box", {}, -3288, CONNECT_TYPE_NONE},
        {"a USB 2 and a USB 3 box", {kZel, kRimo2}, -3288, CONNECT_TYPE_NONE},
        {"two USB 2 boxes", {kZel, kQz}, -3288, CONNECT_TYPE_NONE},
        {"two USB 3 boxes", {kRimo2, {Bridge::Usb3, "CVHLRIMO200043", ""}}, -3288, CONNECT_TYPE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(c.attached);
        EXPECT_EQ(UsbConnect("*"), c.result);
        EXPECT_EQ(Type(), c.type);
        EXPECT_EQ(AnyOpen(), c.result == 0);
        rimo->Disconnect_Rimo();
        Detach();
    }
}

// Both boxes stay attached for all cases; their order of attaching fixes the open index, 0 for USB
// 2 and 1 for USB 3. An entry with vendor id 0 or no serial is refused with -3287, while a
// complete entry whose serial is not attached gives -3288. The ids are hex text in which case and
// a leading zero make no difference: 403 and 601f work like 0403 and 601F.
TEST_F(RimoUsb, RegistryEntriesOfUsbBoxesConnect) {
    Attach(kZel);
    Attach(kRimo2);
    const std::string usb2 = "IsRemote=1\nConnectType=USB\nDeviceType=KOR-429RIMO/Zel\n";
    const std::string usb3 = "IsRemote=1\nConnectType=USB3XX\nDeviceType=VHL-RIMO2\n";
    struct Case {
        const char* what;
        std::string section;
        int result;
        ConnectionType type;
        int open;  // index of the box held open, -1 none
    };
    const Case cases[] = {
        {"USB 2", usb2 + "VendorID=0403\nProductID=6010\nSerial_Number=CVHL0429000042\n", 0, CONNECT_TYPE_USB2XX, 0},
        {"USB 3", usb3 + "VendorID=0403\nProductID=601F\nSerial_Number=CVHLRIMO200042\n", 0, CONNECT_TYPE_USB3XX, 1},
        {"USB 3 without a model", "IsRemote=1\nConnectType=USB3XX\nVendorID=403\nProductID=601f\n"
                                  "Serial_Number=CVHLRIMO200042\n", 0, CONNECT_TYPE_USB3XX, 1},
        {"vendor id 0", usb2 + "VendorID=0\nProductID=6010\nSerial_Number=CVHL0429000042\n", -3287,
         CONNECT_TYPE_NONE, -1},
        {"empty serial", usb3 + "VendorID=0403\nProductID=601F\nSerial_Number=\n", -3287, CONNECT_TYPE_NONE, -1},
        {"a serial not attached", usb2 + "VendorID=0403\nProductID=6010\nSerial_Number=CVHL0429000099\n", -3288,
         CONNECT_TYPE_NONE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vhltest::WriteRegistry("[DEV5]\n" + c.section);
        EXPECT_EQ(rimo->DevConnect_Rimo(kDevice), c.result);
        EXPECT_EQ(Type(), c.type);
        // Looks at both boxes, so opening the wrong one or both would show.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(boxes[i].usb->isOpen(), i == c.open) << "box " << i;
        rimo->Disconnect_Rimo();
    }
}

TEST_F(RimoUsb, AFailedOpenIsToldWithTheAttachedSerials) {
    Attach(kZel);
    vhltest::WriteRegistry(
        "[DEV5]\nIsRemote=1\nConnectType=USB\nDeviceType=KOR-429RIMO/Zel\nVendorID=0403\nProductID=6010\n"
        "Serial_Number=CVHL0429000099\n");
    const struct {
        const char* what;
        std::function<int()> connect;
        const char* where;
    } cases[] = {
        {"by serial", [&] { return UsbConnect("CVHL0429000099"); }, "(having USB Serial Number=CVHL0429000099)"},
        {"by registry entry", [&] { return rimo->DevConnect_Rimo(kDevice); }, "[VID=0403, PID=6010] on deviceNum [5]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rimo->RimoStartDebug("rimo.log");
        // The caller gets -3288 either way, while the debug log keeps the underlying -3102.
        EXPECT_EQ(c.connect(), -3288);
        rimo->RimoStopDebug();
        const std::vector<std::string> lines = vhltest::Lines(vhltest::ReadFile("rimo.log"));
        // Two lines exactly, in the second case as well, so each RimoStartDebug must begin an
        // empty log.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("Failed to initialize USB Data-Channel connection ") + c.where +
                                " because: errorNum=-3102 " + Print_Error_RIMO(-3102));
        // The channel's own account of the open, with the serials it found.
        const std::string info = "b2drm: b2drmInitRemoteAccessToDevice Additional error info: ";
        EXPECT_EQ(lines[1].substr(0, info.size()), info);
        EXPECT_NE(lines[1].find("\"CVHL0429000042\""), std::string::npos);
    }
}

// USB 2 serials come before USB 3 ones, quoted and joined by commas. With no box the call fails
// with -3236 but still fills the buffer, with a sentence in place of serials.
TEST_F(RimoUsb, ListingAndCountsCoverBothBridges) {
    struct Case {
        const char* what;
        std::vector<BoxSpec> attached;
        int result;
        const char* list;
        int usb2, usb3;
    };
    const Case cases[] = {
        {"no box", {}, -3236, "No Vornhal USB (2xx or 3xx) devices found.", 0, 0},
        {"one USB 2 box", {kZel}, 0, "\"CVHL0429000042\"", 1, 0},
        {"one USB 3 box", {kRimo2}, 0, "\"CVHLRIMO200042\"", 0, 1},
        {"boxes on both", {kZel, kQz, kRimo2}, 0, "\"CVHL0429000042\",\"CVHL1553000007\",\"CVHLRIMO200042\"", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach(c.attached);
        char list[RIMO_SERIAL_LIST_SIZE * 2];
        EXPECT_EQ(rimo->ListAllUsbDeviceSerialNums_Rimo(sizeof list, list), c.result);
        EXPECT_STREQ(list, c.list);
        int usb2 = -1, usb3 = -1;
        EXPECT_EQ(rimo->HowManyUsbDevicesPresent_Rimo(&usb2, &usb3), 0);
        EXPECT_EQ(usb2, c.usb2);
        EXPECT_EQ(usb3, c.usb3);
        EXPECT_EQ(rimo->isAnyDataUsbCableConnected(), c.usb2 + c.usb3 > 0);
        EXPECT_EQ(rimo->isMoreThanOneRimoUsbDevice(), c.usb2 + c.usb3 > 1);

        // A short buffer gets the beginning; a zero length gets nothing.
        char cut[10];
        EXPECT_EQ(rimo->ListAllUsbDeviceSerialNums_Rimo(sizeof cut, cut), c.result);
        // Nine characters and the terminator fit: for the one USB 2 box that is the opening quote
        // and CVHL0429. The return value does not tell that the list was cut.
        EXPECT_EQ(std::string(cut), std::string(c.list).substr(0, sizeof cut - 1));
        char untouched[4] = "abc";
        EXPECT_EQ(rimo->ListAllUsbDeviceSerialNums_Rimo(0, untouched), c.result);
        EXPECT_STREQ(untouched, "abc");
        Detach();
    }
}

TEST_F(RimoUsb, ThisBoxsCableIsFoundByItsSerialString) {
    vhlsim::CarrierDescription zelBox = rimotest::Description();
    // The default board type 0x5508 would give the serial string CVHLRIMO200042, which does not
    // match the listing. With 0x5502 and module type 4 the box builds CVHL0429000042, the serial
    // kZel is listed under.
    zelBox.boardType = 0x5502;
    zelBox.moduleInfo[0] = 4;
    Attach(kZel, zelBox);
    // The box is attached already, but without a connection there is no serial string to look for.
    EXPECT_FALSE(rimo->isThisDataUsbCableConnected());
    ASSERT_EQ(UsbConnect(kZel.serial), 0);
    EXPECT_TRUE(rimo->isThisDataUsbCableConnected());

    // A box reached over the network whose serial string no attached box carries.
    vhlsim::BoxManagement other = rimotest::Management();
    // This box builds CVHL0429000043, one off the attached CVHL0429000042.
    other.serialNumber = 43;
    vhlsim::CarrierDescription netBox = rimotest::Description(other);
    netBox.boardType = 0x5502;
    netBox.moduleInfo[0] = 4;
    vhltest::BoxOnLink net(vhltest::Link::Net, netBox, kDevice);
    vhltest::WriteRegistry(net.RegistryEntry());
    ASSERT_EQ(rimo->DevConnect_Rimo(kDevice), 0);
    EXPECT_FALSE(rimo->isThisDataUsbCableConnected());
    // Disconnects while net still exists; it goes out of scope before TearDown resets rimo.
    rimo->Disconnect_Rimo();
}

TEST_F(RimoUsb, ACableQueryWhileDisconnectedEnumeratesNothing) {
    Attach(kZel);
    // The fault is used up by the first enumeration of the USB 2 bridge. Had the cable query
    // enumerated, it would have taken the fault and the first count would already be 1.
    usb::InjectFault(usb::Bridge::Usb2, usb::VendorFault::fail(usb::Call::CreateDeviceInfoList, 4));
    EXPECT_FALSE(rimo->isThisDataUsbCableConnected());
    // The fault is still waiting: the first count after it fails.
    int usb2 = -1, usb3 = -1;
    rimo->HowManyUsbDevicesPresent_Rimo(&usb2, &usb3);
    EXPECT_EQ(usb2, 0);
    rimo->HowManyUsbDevicesPresent_Rimo(&usb2, &usb3);
    EXPECT_EQ(usb2, 1);
}

}  // namespace
