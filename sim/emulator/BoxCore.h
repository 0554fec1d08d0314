// The emulated remote box without its transport: memory of the four module
// positions and the global register block (module 4), requests served on
// them, interrupt arming and interrupt messages. Front ends (UDP, later the
// USB bridges) hand it whole received messages and carry what it sends.
#ifndef VHL_SIM_BOXCORE_H
#define VHL_SIM_BOXCORE_H

#include "emulator/BoxWire.h"
#include "emulator/Faults.h"
#include "emulator/MessageLog.h"
#include "firmware/CarrierModel.h"
#include "firmware/FirmwareModel.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vhlsim {

class Transport;

// Where a reply or an interrupt message goes: the front end and channel a
// request came in on, and the front end's own name of its sender.
struct ReturnPath {
    Transport* via = nullptr;
    Channel channel = Channel::Data;
    uint64_t peer = 0;
    bool operator==(const ReturnPath& o) const {
        return via == o.via && channel == o.channel && peer == o.peer;
    }
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual size_t maxMessageSize() const = 0;
    // Puts one message on the wire, from the foreign sender when asked;
    // false when the transport failed to.
    virtual bool send(const ReturnPath& to, const std::vector<uint8_t>& message, bool foreign) = 0;
};

// The global register block of a VHL-RIMO2 with empty positions, offering
// version-1 headers, EOM-clear reads and FIFO access.
CarrierDescription defaultBoxDescription();

class BoxCore {
public:
    static constexpr int kPositions = 4;     // modules 0 to 3
    static constexpr int kGlobalRegs = 4;    // module number of the global register block
    static constexpr size_t kModuleImageSize = size_t{1} << 24;  // a version-1 offset's reach
    static constexpr size_t kGlobalImageSize = sizeof(t_globalRegsTarn);

    explicit BoxCore(const CarrierDescription& globalRegs = defaultBoxDescription());
    ~BoxCore();
    BoxCore(const BoxCore&) = delete;
    BoxCore& operator=(const BoxCore&) = delete;

    // Front ends: one whole received message; and forgetting the interrupt
    // arms of a front end that stops.
    void receive(const ReturnPath& from, const uint8_t* data, size_t length);
    void detach(Transport* via);

    // Images of modules 0 to 4. Models are built over them and plugged into
    // positions 0 to 3 (null unplugs, and must come before the model goes);
    // module 4 runs the carrier model.
    uint8_t* image(int module);
    size_t imageSize(int module) const;
    void plugModel(int module, FirmwareModel* model);
    // Runs after a read that asks to clear the module's end-of-message status.
    void setEomClearHook(int module, std::function<void(uint32_t offset, uint32_t length)> hook);

    // Test access to the images; bypasses the models.
    void writeMemory(int module, uint32_t offset, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> readMemory(int module, uint32_t offset, size_t length);
    void writeWord(int module, uint32_t offset, uint16_t value);
    uint16_t readWord(int module, uint32_t offset);

    // The module of position 0 to 3 interrupts: its counter goes up and every
    // armed return path gets one interrupt message carrying dataByte; the
    // arms are used up. Module types without interrupt offsets do nothing.
    void raiseInterrupt(int module, uint8_t dataByte = 1);

    // The firmware of module 4, for what the box did beyond its memory.
    CarrierModel& carrier() { return *mCarrier; }
    MessageLog& log() { return mLog; }
    FaultInjector& faults() { return mFaults; }

private:
    struct Arm {
        ReturnPath path;
        unsigned version;
        uint8_t debug;
    };
    struct Module {
        uint8_t* image = nullptr;
        size_t size = 0;
        FirmwareModel* model = nullptr;
        std::function<void(uint32_t, uint32_t)> eomClear;
        std::vector<Arm> arms;
    };
    struct Pending {
        ReturnPath to;
        std::vector<uint8_t> bytes;
    };
    struct InterruptOffsets {
        uint32_t request;
        uint32_t count;
        bool present() const { return request != 0 || count != 0; }
    };
    class Guard;
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    std::string serve(const ReturnPath& from, const uint8_t* data, size_t length);
    void transfer(Module& mod, const wire::Header& h, uint8_t* body, bool write);
    void element(Module& mod, uint32_t offset, size_t length, uint8_t* buf, bool write);
    void updateArm(int module, const ReturnPath& from, const wire::Header& h, const uint8_t* body);
    InterruptOffsets interruptOffsets(int module) const;
    Module& checked(int module, uint32_t offset, size_t length);
    void deliver(std::vector<Pending>& out);
    void sendNow(const ReturnPath& to, const Outgoing& o);
    void sendLater(const ReturnPath& to, Outgoing o);
    void runLate();

    std::recursive_mutex mMutex;
    int mDepth = 0;  // nesting of Guards: a model may raise from inside a hook
    std::vector<Pending> mOutbox;
    std::array<std::unique_ptr<uint8_t, FreeDeleter>, kPositions> mPositionImages;
    alignas(t_globalRegsTarn) std::array<uint8_t, kGlobalImageSize> mGlobalImage{};
    std::unique_ptr<CarrierModel> mCarrier;
    std::array<Module, kPositions + 1> mModules;
    MessageLog mLog;
    FaultInjector mFaults;

    // Late messages, by the time they go out; sent (and purged by detach)
    // under mLateMutex so a front end that stops is never sent through.
    std::mutex mLateMutex;
    std::condition_variable mLateCv;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<ReturnPath, Outgoing>> mLate;
    bool mLateStop = false;
    std::thread mLateThread;
};

}  // namespace vhlsim

#endif
