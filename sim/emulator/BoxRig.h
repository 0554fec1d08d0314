// An emulated box put together from a small description: which module sits
// at which position (ARINC 429, discrete or nothing), the box's identity
// words, and the wiring between 429 transmit and receive channels and
// between discrete outputs and inputs. The rig owns the core, the firmware
// models and a thread that runs the transmitters, so a program started by a
// user (vhl-boxemu) or a test gets a box whose modules talk to each other.
#ifndef VHL_SIM_BOXRIG_H
#define VHL_SIM_BOXRIG_H

#include "emulator/BoxCore.h"
#include "firmware/Arinc429Model.h"
#include "firmware/Arinc429Transmitter.h"
#include "firmware/DiscreteModel.h"
#include "firmware/ModelStepper.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vhlsim {

enum class ModuleKind { Empty, Arinc429, Discrete };

struct ChannelEnd {
    int position = 0;
    unsigned channel = 0;
};

// (transmit channel, receive channel) of 429 modules; (output, input) of
// discrete modules.
struct Wire {
    ChannelEnd from;
    ChannelEnd to;
};

struct BoxRigDescription {
    CarrierDescription carrier = defaultBoxDescription();
    std::array<ModuleKind, BoxCore::kPositions> modules{};
    // Module information words given outright; otherwise the kind's type
    // code (429: 4, discrete: 13, empty: 31).
    std::array<std::optional<uint16_t>, BoxCore::kPositions> moduleTypes{};
    std::vector<Wire> arinc429Wires;
    std::vector<Wire> discreteWires;
};

// Reads one option and its value into the description; false with a reason
// when either is not understood. Options:
//   --board-type T          board type code
//   --module-type P:T       module information word T (0 to 63) of position P
//   --module P:KIND         KIND 429, discrete or empty at position P (0 to 3)
//   --wire429 P.C:Q.D       429 transmit channel C of position P feeds
//                           receive channel D of position Q (channels 0 to 9)
//   --wire-discrete P.O:Q.I discrete output O of position P drives input I
//                           of position Q (channels 0 to 19)
bool ParseBoxRigOption(const std::string& option, const std::string& value,
                       BoxRigDescription& description, std::string& why);

class BoxRig {
public:
    // Throws std::invalid_argument when a wire names a position that holds
    // no module of its kind.
    explicit BoxRig(const BoxRigDescription& description);
    ~BoxRig();
    BoxRig(const BoxRig&) = delete;
    BoxRig& operator=(const BoxRig&) = delete;

    BoxCore& core() { return *mCore; }

private:
    std::unique_ptr<BoxCore> mCore;
    std::array<std::unique_ptr<Arinc429Model>, BoxCore::kPositions> mArinc429;
    std::array<std::unique_ptr<Arinc429Transmitter>, BoxCore::kPositions> mTransmitters;
    std::array<std::unique_ptr<DiscreteModel>, BoxCore::kPositions> mDiscrete;
    ModelStepper mStepper;
};

}  // namespace vhlsim

#endif
