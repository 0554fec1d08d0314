/*
 * Turns settings text into numbers, wires and module kinds, and builds the models that a rig
 * description asks for. The constructor makes the models of each position and hands them to the
 * front end, then joins their channels, and last gives the transmitters to the stepper. Three
 * vectors run in parallel, indexed by position, with null where a position has no model of that
 * kind. The destructor works the other way round: it stops the stepper before it takes the models
 * out.
 */
#include "firmware/ModuleRig.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vhlsim {

bool ParseNumber(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    // strtoul reports overflow through errno and leaves an older value there on success, so errno
    // must be zero beforehand. The number is stored before the checks, so out can change even when
    // the result is false.
    errno = 0;
    out = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out <= max;
}

namespace {

// Takes "2.5" as position 2, channel 5. The limits are exclusive, so with 4 positions "3.0" passes
// and "4.0" fails. Both halves are parsed before end is written, so bad text leaves it as it was.
bool End(const std::string& text, int positions, unsigned channels, ChannelEnd& end) {
    const size_t dot = text.find('.');
    unsigned long p = 0, c = 0;
    if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), positions - 1, p) ||
        !ParseNumber(text.substr(dot + 1), channels - 1, c))
        return false;
    end.position = static_cast<int>(p);
    end.channel = static_cast<unsigned>(c);
    return true;
}

}  // namespace

// Splits at the first colon; a second one lands in the right half and fails there as a number.
// When only the right half is bad, wire.from is already filled in.
bool ParseWire(const std::string& text, int positions, unsigned channels, Wire& wire) {
    const size_t colon = text.find(':');
    return colon != std::string::npos && End(text.substr(0, colon), positions, channels, wire.from) &&
           End(text.substr(colon + 1), positions, channels, wire.to);
}

bool ParseModuleKind(const std::string& text, ModuleKind& kind) {
    if (text == "429") kind = ModuleKind::Arinc429;
    else if (text == "discrete") kind = ModuleKind::Discrete;
    else if (text == "empty") kind = ModuleKind::Empty;
    else return false;
    return true;
}

ModuleRig::ModuleRig(const ModuleRigDescription& d, const ImageOf& imageOf, PlugInto plugInto, bool stepAll)
    : mPlugInto(std::move(plugInto)) {
    const size_t n = d.modules.size();
    mArinc429.resize(n);
    mTransmitters.resize(n);
    mDiscrete.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const int position = static_cast<int>(p);
        if (d.modules[p] == ModuleKind::Empty) continue;
        const auto [image, size] = imageOf(position);
        FirmwareModel* model = nullptr;
        if (d.modules[p] == ModuleKind::Arinc429) {
            // The receiving model and the transmitter of a 429 position work on the same image.
            mArinc429[p] = std::make_unique<Arinc429Model>(image, size);
            mTransmitters[p] = std::make_unique<Arinc429Transmitter>(image, size);
            model = mArinc429[p].get();
        } else {
            const DiscreteSetup setup = p < d.discrete.size() ? d.discrete[p] : DiscreteSetup{};
            mDiscrete[p] = std::make_unique<DiscreteModel>(image, size, setup.identity);
            mDiscrete[p]->setIrigSignal(setup.irigSignal);
            mDiscrete[p]->setIrigFrozen(setup.irigFrozen);
            model = mDiscrete[p].get();
        }
        mPlugInto(position, model);
        if (stepAll) mStepper.add(model);
    }
    // The cast turns a negative position into a huge number, so one comparison covers both ends of
    // the range.
    auto holds = [n](const auto& models, const ChannelEnd& e) {
        return static_cast<size_t>(e.position) < n && models[e.position] != nullptr;
    };
    // Wires come after all models exist, because a wire may lead to a later position than its own.
    for (const Wire& w : d.arinc429Wires) {
        if (!holds(mTransmitters, w.from) || !holds(mArinc429, w.to))
            throw std::invalid_argument("a 429 wire names a position without a 429 module");
        mTransmitters[w.from.position]->wire(w.from.channel, *mArinc429[w.to.position], w.to.channel,
                                             w.arrivalStatus);
    }
    for (const Wire& w : d.discreteWires) {
        if (!holds(mDiscrete, w.from) || !holds(mDiscrete, w.to))
            throw std::invalid_argument("a discrete wire names a position without a discrete module");
        // A discrete wire is registered at its input, whereas a 429 wire is registered at its
        // transmitter.
        mDiscrete[w.to.position]->wire(w.to.channel, *mDiscrete[w.from.position], w.from.channel);
    }
    for (auto& t : mTransmitters)
        if (t) mStepper.add(t.get());
}

ModuleRig::~ModuleRig() {
    // The thread has to stop first; after that the front end drops its pointers while the models
    // still exist, as members are destroyed after this body.
    mStepper.stop();
    for (size_t p = 0; p < mArinc429.size(); ++p)
        if (mArinc429[p] || mDiscrete[p]) mPlugInto(static_cast<int>(p), nullptr);
}

}  // namespace vhlsim
