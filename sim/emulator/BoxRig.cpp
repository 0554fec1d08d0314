#include "emulator/BoxRig.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vhlsim {

namespace {

constexpr uint16_t kTypeOf429 = 4;
constexpr uint16_t kTypeOfDiscrete = 13;
constexpr uint16_t kTypeOfEmpty = 31;
constexpr unsigned kArinc429Channels = 10;
constexpr unsigned kDiscreteChannels = 20;

// A whole number up to max, decimal or 0x hex, filling all of text.
bool Number(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out <= max && text[0] != '-';
}

// "A<sep>B" split at the first separator.
bool Split(const std::string& text, char sep, std::string& a, std::string& b) {
    const size_t at = text.find(sep);
    if (at == std::string::npos) return false;
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

bool Position(const std::string& text, int& position) {
    unsigned long v = 0;
    if (!Number(text, BoxCore::kPositions - 1, v)) return false;
    position = static_cast<int>(v);
    return true;
}

// "P.C" with a channel below `channels`.
bool End(const std::string& text, unsigned channels, ChannelEnd& end) {
    std::string p, c;
    unsigned long ch = 0;
    if (!Split(text, '.', p, c) || !Position(p, end.position) || !Number(c, channels - 1, ch))
        return false;
    end.channel = static_cast<unsigned>(ch);
    return true;
}

bool ParseWire(const std::string& value, unsigned channels, std::vector<Wire>& wires) {
    std::string from, to;
    Wire w;
    if (!Split(value, ':', from, to) || !End(from, channels, w.from) || !End(to, channels, w.to))
        return false;
    wires.push_back(w);
    return true;
}

}  // namespace

bool ParseBoxRigOption(const std::string& option, const std::string& value,
                       BoxRigDescription& d, std::string& why) {
    unsigned long v = 0;
    std::string a, b;
    int position = 0;
    if (option == "--board-type") {
        if (!Number(value, 0xFFFF, v)) return why = "board type 0 to 0xFFFF", false;
        d.carrier.boardType = static_cast<uint16_t>(v);
    } else if (option == "--module-type") {
        if (!Split(value, ':', a, b) || !Position(a, position) || !Number(b, 63, v))
            return why = "module type P:T with P 0 to 3 and T 0 to 63", false;
        d.moduleTypes[position] = static_cast<uint16_t>(v);
    } else if (option == "--module") {
        if (!Split(value, ':', a, b) || !Position(a, position))
            return why = "module P:KIND with P 0 to 3", false;
        if (b == "429") d.modules[position] = ModuleKind::Arinc429;
        else if (b == "discrete") d.modules[position] = ModuleKind::Discrete;
        else if (b == "empty") d.modules[position] = ModuleKind::Empty;
        else return why = "module kind 429, discrete or empty", false;
    } else if (option == "--wire429") {
        if (!ParseWire(value, kArinc429Channels, d.arinc429Wires))
            return why = "429 wire P.C:Q.D with positions 0 to 3 and channels 0 to 9", false;
    } else if (option == "--wire-discrete") {
        if (!ParseWire(value, kDiscreteChannels, d.discreteWires))
            return why = "discrete wire P.O:Q.I with positions 0 to 3 and channels 0 to 19", false;
    } else {
        return why = "unknown option " + option, false;
    }
    return true;
}

BoxRig::BoxRig(const BoxRigDescription& d) {
    CarrierDescription carrier = d.carrier;
    for (int p = 0; p < BoxCore::kPositions; ++p) {
        const uint16_t byKind = d.modules[p] == ModuleKind::Arinc429   ? kTypeOf429
                                : d.modules[p] == ModuleKind::Discrete ? kTypeOfDiscrete
                                                                       : kTypeOfEmpty;
        carrier.moduleInfo[p] = d.moduleTypes[p].value_or(byKind);
    }
    mCore = std::make_unique<BoxCore>(carrier);
    for (int p = 0; p < BoxCore::kPositions; ++p) {
        uint8_t* image = mCore->image(p);
        const size_t size = mCore->imageSize(p);
        if (d.modules[p] == ModuleKind::Arinc429) {
            mArinc429[p] = std::make_unique<Arinc429Model>(image, size);
            mTransmitters[p] = std::make_unique<Arinc429Transmitter>(image, size);
            mCore->plugModel(p, mArinc429[p].get());
        } else if (d.modules[p] == ModuleKind::Discrete) {
            mDiscrete[p] = std::make_unique<DiscreteModel>(image, size, DiscreteIdentity());
            mCore->plugModel(p, mDiscrete[p].get());
        }
    }
    for (const Wire& w : d.arinc429Wires) {
        if (!mTransmitters[w.from.position] || !mArinc429[w.to.position])
            throw std::invalid_argument("a 429 wire names a position without a 429 module");
        mTransmitters[w.from.position]->wire(w.from.channel, *mArinc429[w.to.position], w.to.channel);
    }
    for (const Wire& w : d.discreteWires) {
        if (!mDiscrete[w.from.position] || !mDiscrete[w.to.position])
            throw std::invalid_argument("a discrete wire names a position without a discrete module");
        mDiscrete[w.to.position]->wire(w.to.channel, *mDiscrete[w.from.position], w.from.channel);
    }
    // The transmitters send on their own time; the receivers and discrete
    // modules act on the box's accesses.
    for (auto& t : mTransmitters)
        if (t) mStepper.add(t.get());
}

BoxRig::~BoxRig() {
    mStepper.stop();
    for (int p = 0; p < BoxCore::kPositions; ++p) mCore->plugModel(p, nullptr);
}

}  // namespace vhlsim
