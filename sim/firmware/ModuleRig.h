// The firmware of a set of module positions put together from a small
// description: which model plays which position (ARINC 429, discrete or
// none) and the wiring between 429 transmit and receive channels and between
// discrete outputs and inputs. A front end (the box emulator, the simulated
// kernel driver) gives each position's memory image and takes the model
// plugged into it; the rig owns the models and runs those that work on their
// own time from a thread.
#ifndef VHL_SIM_MODULERIG_H
#define VHL_SIM_MODULERIG_H

#include "firmware/Arinc429Model.h"
#include "firmware/Arinc429Transmitter.h"
#include "firmware/DiscreteModel.h"
#include "firmware/ModelStepper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vhlsim {

enum class ModuleKind { Empty, Arinc429, Discrete };

struct ChannelEnd {
    int position = 0;
    unsigned channel = 0;
};

// 429: transmit channel `from` feeds receive channel `to`. Discrete: output
// `from` drives input `to`.
struct Wire {
    ChannelEnd from;
    ChannelEnd to;
    std::optional<uint16_t> arrivalStatus;  // 429: a faulty wire's entry status
};

constexpr unsigned kArinc429WireChannels = a429::kChannels;
constexpr unsigned kDiscreteWireChannels = 20;

// A discrete module as a position holds it: what it is, and the IRIG signal
// that comes in (none; present; present with a time that stands still).
struct DiscreteSetup {
    DiscreteIdentity identity;
    bool irigSignal = false;
    bool irigFrozen = false;
};

struct ModuleRigDescription {
    std::vector<ModuleKind> modules;  // one per position
    std::vector<Wire> arinc429Wires;
    std::vector<Wire> discreteWires;
    std::vector<DiscreteSetup> discrete{};  // by position; missing ones get the defaults
};

// A whole number up to max, decimal or 0x hex, filling all of text.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& out);
// "P.C:Q.D" with positions below `positions` and channels below `channels`.
bool ParseWire(const std::string& text, int positions, unsigned channels, Wire& wire);
// "429", "discrete" or "empty".
bool ParseModuleKind(const std::string& text, ModuleKind& kind);

class ModuleRig {
public:
    // Memory image of a position; the rig builds its model over it.
    using ImageOf = std::function<std::pair<uint8_t*, size_t>(int position)>;
    // Puts a model into a position (null takes it out again).
    using PlugInto = std::function<void(int position, FirmwareModel* model)>;

    // `stepAll`: every model runs from the rig's thread, as firmware beside a
    // host that maps its memory; otherwise only the transmitters do, the
    // others acting on the front end's accesses. Throws std::invalid_argument
    // when a wire names a position without a module of its kind.
    ModuleRig(const ModuleRigDescription& description, const ImageOf& imageOf, PlugInto plugInto, bool stepAll);
    ~ModuleRig();
    ModuleRig(const ModuleRig&) = delete;
    ModuleRig& operator=(const ModuleRig&) = delete;

private:
    PlugInto mPlugInto;
    std::vector<std::unique_ptr<Arinc429Model>> mArinc429;
    std::vector<std::unique_ptr<Arinc429Transmitter>> mTransmitters;
    std::vector<std::unique_ptr<DiscreteModel>> mDiscrete;
    ModelStepper mStepper;
};

}  // namespace vhlsim

#endif
