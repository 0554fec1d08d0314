// Emulated remote boxes on the USB bridges, for tests. A test attaches a box
// core it owns as a USB 2 box (an FT2232H: two device-list entries, model +
// " A"/" B", serial + 'A'/'B') or as a USB 3 box (an FT601: one entry), and
// the stand-in D2XX and D3XX libraries (libftd2xx.so and libftd3xx.so in this
// folder of the build, bound by the shims when that folder is on
// LD_LIBRARY_PATH) list it and carry its traffic.
//
// Both stand-ins and the test share this one library, so there is one
// registry of attached boxes in the process. The box core itself stays in the
// test program: the inline attach functions below hand the registry two
// calls into it, and the stand-ins never link a copy of it.
//
// USB 2: each interface is a byte stream per direction with no message
// boundaries; the box cuts what the host writes into requests by their
// headers. Interface A carries requests and replies, interface B arming
// writes and interrupt messages. FT_Read(n) waits for n bytes or its read
// time-out (0xFFFFFFFF: for ever), then gives status 0 with what came.
// USB 3: pipe 0x02 carries every request, each transfer one message and its
// padding; replies go to FIFO 0 (pipe 0x82) and interrupt messages (their
// interrupt bit set) to FIFO 1 (pipe 0x83), one packet each, padded to 4.
// A read waits for a packet for its pipe's time-out, then gives FT_TIMEOUT;
// FT_AbortPipe wakes it. All requests of a USB 3 box reach the core on
// Channel::Data, so core faults meant for replies only must name it.
//
// The core's message log and faults (delay, duplicate, drop...) work on USB
// as on UDP; requests reach the core on a thread of the attachment, so a
// delayed reply never holds up the host's write.
#ifndef VHL_SIM_USBBOXES_H
#define VHL_SIM_USBBOXES_H

#include "emulator/BoxCore.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vhlsim::usb {

enum class Bridge { Usb2, Usb3 };

// How a box shows in the device list.
struct Usb2Listing {
    std::string serial;                    // of the box; its interfaces report serial + 'A' / 'B'
    std::string model = "VHL-1553RIMO/Qz"; // the interfaces' descriptions are model + " A" / " B"
    uint16_t vendorId = 0x0403;
    uint16_t productId = 0x6010;
    uint32_t type = 6;                     // FT_DEVICE_2232H
};

struct Usb3Listing {
    std::string serial;                    // reported whole
    std::string model = "VHL-RIMO2";       // the description
    uint16_t vendorId = 0x0403;
    uint16_t productId = 0x601F;
    uint32_t type = 601;                   // FT_DEVICE_601
};

// Vendor calls a fault can be put on. Open is FT_OpenEx or FT_Create,
// SetTimeouts FT_SetTimeouts or FT_SetPipeTimeout, Write FT_Write or
// FT_WritePipe, Read FT_Read or FT_ReadPipeEx.
enum class Call {
    CreateDeviceInfoList, GetDeviceInfoList, GetDeviceInfoDetail, Open, ResetDevice, Purge,
    GetDeviceInfo, SetTimeouts, Write, Read, EnableGpio, WriteGpio, AbortPipe, FlushPipe, Close
};

// The next `times` calls of that kind, on any box of the bridge, fail with
// `status`; or, for a write with status 0, the bridge takes only `accepted`
// bytes of it (the rest never reaches the box) and says so.
struct VendorFault {
    Call call = Call::Write;
    unsigned status = 0;
    size_t accepted = 0;
    unsigned times = 1;

    static VendorFault fail(Call call, unsigned status, unsigned times = 1);
    static VendorFault shortWrite(size_t accepted, unsigned times = 1);
};

void InjectFault(Bridge bridge, const VendorFault& fault);
// Forgets pending faults of both bridges and sets the default pipe time-out
// back; boxes stay attached.
void ClearFaults();
// Time-out of a USB 3 pipe that the host never set (the vendor library's
// setting), 1000 ms unless changed.
void SetDefaultPipeTimeout(unsigned ms);

struct GpioWrite {
    bool enable;       // FT_EnableGPIO (mask, direction) or FT_WriteGPIO (mask, level)
    uint32_t mask;
    uint32_t value;
};

struct ReadCall {
    Channel channel;   // USB 2 interface A / B; USB 3 FIFO 0 / 1
    size_t asked;      // bytes asked for
    unsigned status;
};

// The calls into the box core that the attachment makes.
struct CoreLink {
    std::function<void(const ReturnPath& from, const uint8_t* data, size_t length)> receive;
    std::function<void(Transport* via)> detach;
};

// One attached box. Destroying it unplugs the box and waits until the core
// has no more calls from it; the core must outlive it.
class AttachedBox {
public:
    virtual ~AttachedBox() = default;

    // The box leaves the device list; calls on its open handles fail
    // (D2XX FT_IO_ERROR, D3XX FT_DEVICE_NOT_CONNECTED) and blocked reads wake.
    virtual void unplug() = 0;

    // Every byte the host wrote, as the bridge took it: interface A or B
    // (USB 2); pipe 0x02 with the padding (USB 3, either channel).
    virtual std::vector<uint8_t> written(Channel channel = Channel::Data) const = 0;
    // The USB 3 transfers on pipe 0x02, one per FT_WritePipe.
    virtual std::vector<std::vector<uint8_t>> transfers() const = 0;
    // Every byte the box sent towards the host on the interface or FIFO,
    // USB 3 padding included, whether or not the host has read it yet.
    virtual std::vector<uint8_t> sent(Channel channel = Channel::Data) const = 0;
    virtual std::vector<ReadCall> reads() const = 0;
    virtual std::vector<GpioWrite> gpio() const = 0;
    // Pipes aborted with FT_AbortPipe, in order.
    virtual std::vector<uint8_t> abortedPipes() const = 0;
    // Time-out the host last set on a pipe (USB 3: 0x02, 0x82, 0x03, 0x83) or
    // interface (USB 2: 0 for A, 1 for B); -1 when it set none.
    virtual long timeout(uint8_t pipe) const = 0;
    // Whether the host holds the interface (USB 2) or the bridge (USB 3) open.
    virtual bool isOpen(Channel channel = Channel::Data) const = 0;
};

std::unique_ptr<AttachedBox> Attach(const CoreLink& link, const Usb2Listing& listing);
std::unique_ptr<AttachedBox> Attach(const CoreLink& link, const Usb3Listing& listing);

inline CoreLink LinkTo(BoxCore& core) {
    return CoreLink{[&core](const ReturnPath& from, const uint8_t* data, size_t length) {
                        core.receive(from, data, length);
                    },
                    [&core](Transport* via) { core.detach(via); }};
}

inline std::unique_ptr<AttachedBox> AttachUsb2Box(BoxCore& core, const Usb2Listing& listing) {
    return Attach(LinkTo(core), listing);
}

inline std::unique_ptr<AttachedBox> AttachUsb3Box(BoxCore& core, const Usb3Listing& listing) {
    return Attach(LinkTo(core), listing);
}

}  // namespace vhlsim::usb

#endif
