#include "emulator/BoxRig.h"

namespace vhlsim {

namespace {

constexpr uint16_t kTypeOf429 = 4;
constexpr uint16_t kTypeOfDiscrete = 13;
constexpr uint16_t kTypeOfEmpty = 31;

// "P:REST" with a position 0 to 3.
bool PositionAnd(const std::string& value, int& position, std::string& rest) {
    const size_t colon = value.find(':');
    unsigned long p = 0;
    if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), BoxCore::kPositions - 1, p)) return false;
    position = static_cast<int>(p);
    rest = value.substr(colon + 1);
    return true;
}

}  // namespace

bool ParseBoxRigOption(const std::string& option, const std::string& value, BoxRigDescription& d,
                       std::string& why) {
    unsigned long v = 0;
    int position = 0;
    std::string rest;
    Wire wire;
    if (option == "--board-type") {
        if (!ParseNumber(value, 0xFFFF, v)) return why = "board type 0 to 0xFFFF", false;
        d.carrier.boardType = static_cast<uint16_t>(v);
    } else if (option == "--irig") {
        if (value == "generator") d.carrier.irigGenerator = true;
        else if (value == "loopback") d.carrier.irigLoopBack = true;
        else return why = "irig generator or irig loopback", false;
    } else if (option == "--module-type") {
        if (!PositionAnd(value, position, rest) || !ParseNumber(rest, 63, v))
            return why = "module type P:T with P 0 to 3 and T 0 to 63", false;
        d.moduleTypes[position] = static_cast<uint16_t>(v);
    } else if (option == "--module") {
        if (!PositionAnd(value, position, rest) || !ParseModuleKind(rest, d.rig.modules[position]))
            return why = "module P:KIND with P 0 to 3 and KIND 429, discrete or empty", false;
    } else if (option == "--wire429") {
        if (!ParseWire(value, BoxCore::kPositions, kArinc429WireChannels, wire))
            return why = "429 wire P.C:Q.D with positions 0 to 3 and channels 0 to 9", false;
        d.rig.arinc429Wires.push_back(wire);
    } else if (option == "--wire-discrete") {
        if (!ParseWire(value, BoxCore::kPositions, kDiscreteWireChannels, wire))
            return why = "discrete wire P.O:Q.I with positions 0 to 3 and channels 0 to 19", false;
        d.rig.discreteWires.push_back(wire);
    } else {
        return why = "unknown option " + option, false;
    }
    return true;
}

BoxRig::BoxRig(const BoxRigDescription& d) {
    CarrierDescription carrier = d.carrier;
    for (int p = 0; p < BoxCore::kPositions; ++p) {
        const ModuleKind kind = d.rig.modules[p];
        const uint16_t byKind = kind == ModuleKind::Arinc429   ? kTypeOf429
                                : kind == ModuleKind::Discrete ? kTypeOfDiscrete
                                                               : kTypeOfEmpty;
        carrier.moduleInfo[p] = d.moduleTypes[p].value_or(byKind);
    }
    mCore = std::make_unique<BoxCore>(carrier);
    BoxCore& core = *mCore;
    mModules = std::make_unique<ModuleRig>(
        d.rig, [&core](int p) { return std::make_pair(core.image(p), core.imageSize(p)); },
        [&core](int p, FirmwareModel* m) { core.plugModel(p, m); }, false);
}

BoxRig::~BoxRig() { mModules.reset(); }

}  // namespace vhlsim
