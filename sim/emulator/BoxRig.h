// An emulated box put together from a small description: which module sits
// at which position, the box's identity words, and the wiring between the
// modules' channels (see firmware/ModuleRig.h). A program started by a user
// (vhl-boxemu) or a test gets a box whose modules talk to each other.
#ifndef VHL_SIM_BOXRIG_H
#define VHL_SIM_BOXRIG_H

#include "emulator/BoxCore.h"
#include "firmware/ModuleRig.h"

#include <array>
#include <optional>
#include <string>

namespace vhlsim {

struct BoxRigDescription {
    CarrierDescription carrier = defaultBoxDescription();
    ModuleRigDescription rig{std::vector<ModuleKind>(BoxCore::kPositions, ModuleKind::Empty), {}, {},
                             std::vector<DiscreteSetup>(BoxCore::kPositions)};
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
//   --wire429 P.C:Q.D[/S]   429 transmit channel C of position P feeds
//                           receive channel D of position Q (channels 0 to 9);
//                           with /S every word arrives with entry status S
//   --wire-discrete P.O:Q.I discrete output O of position P drives input I
//                           of position Q (channels 0 to 19)
//   --serial N              the box's serial number
//   --mac A:B:C:D:E:F       the box's MAC address (hexadecimal bytes)
//   --ip A.B.C.D            the box's IP address
//   --discrete-hwrev P:R    hardware revision of the discrete module at P
//   --discrete-features P:F its feature word (0xFFFF: no feature register)
//   --discrete-hmd-id P:W   its module-ID word (8: the larger carrier family)
//   --discrete-fixed P:CODES its fixed-direction codes, one digit 0 to 3 per
//                           channel from channel 0 (0 off, 1 in, 2 out, 3 free)
//   --discrete-drive P:M    what its outputs drive after a reset (bit n: channel n)
//   --discrete-irig P:S     its IRIG signal: present, or frozen (present, with
//                           a time that stands still)
bool ParseBoxRigOption(const std::string& option, const std::string& value,
                       BoxRigDescription& description, std::string& why);

class BoxRig {
public:
    // Throws std::invalid_argument when a wire names a position that holds
    // no module of its kind.
    explicit BoxRig(const BoxRigDescription& description);
    BoxRig(const BoxRig&) = delete;
    BoxRig& operator=(const BoxRig&) = delete;

    BoxCore& core() { return mCore; }

private:
    BoxCore mCore;
    ModuleRig mModules;  // after the core: it goes first, taking its models out
};

}  // namespace vhlsim

#endif
