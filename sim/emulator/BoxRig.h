// An emulated box put together from a small description: which module sits
// at which position, the box's identity words, and the wiring between the
// modules' channels (see firmware/ModuleRig.h). A program started by a user
// (vhl-boxemu) or a test gets a box whose modules talk to each other.
#ifndef VHL_SIM_BOXRIG_H
#define VHL_SIM_BOXRIG_H

#include "emulator/BoxCore.h"
#include "firmware/ModuleRig.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace vhlsim {

struct BoxRigDescription {
    CarrierDescription carrier = defaultBoxDescription();
    ModuleRigDescription rig{std::vector<ModuleKind>(BoxCore::kPositions, ModuleKind::Empty), {}, {}};
    // Module information words given outright; otherwise the kind's type
    // code (429: 4, discrete: 13, empty: 31).
    std::array<std::optional<uint16_t>, BoxCore::kPositions> moduleTypes{};
};

// Reads one option and its value into the description; false with a reason
// when either is not understood. Options:
//   --board-type T          board type code
//   --module-type P:T       module information word T (0 to 63) of position P
//   --irig generator        the box has an IRIG-B generator
//   --irig loopback         its output is cabled to the IRIG-B receiver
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
    std::unique_ptr<ModuleRig> mModules;
};

}  // namespace vhlsim

#endif
