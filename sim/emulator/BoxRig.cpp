/*
 * Turns text settings into a BoxRigDescription, one option per call, then builds the box from the
 * finished description. The parser picks a branch by option name and leans on helpers that split
 * off a position, read separated bytes or pack channel codes. The description builds up over the
 * calls: a repeated single setting replaces the earlier one, while wires are appended. The BoxRig
 * constructor fills in the module information words, makes the core from them, and then lets the
 * module rig plug its models into that core.
 */
#include "emulator/BoxRig.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace vhlsim {

namespace {

constexpr uint16_t kTypeOf429 = 4;
constexpr uint16_t kTypeOfDiscrete = 13;
constexpr uint16_t kTypeOfEmpty = 31;
// Three 16-bit words with eight 2-bit codes each give 24 channels; FixedCodes depends on this
// match to stay inside its array.
constexpr size_t kDiscreteFixedChannels = 24;

// "P:REST" with a position 0 to 3.
bool PositionAnd(const std::string& value, int& position, std::string& rest) {
    // Only the first colon splits, so "2:a:b" gives position 2 and the rest "a:b". An empty rest,
    // as in "2:", is passed on for the caller to judge.
    const size_t colon = value.find(':');
    unsigned long p = 0;
    if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), BoxCore::kPositions - 1, p)) return false;
    position = static_cast<int>(p);
    rest = value.substr(colon + 1);
    return true;
}

// "A<sep>B<sep>..." of exactly n numbers up to max, in the given base.
template <size_t N>
bool Parts(const std::string& text, char sep, int base, unsigned long max, std::array<uint8_t, N>& out) {
    size_t at = 0;
    for (size_t i = 0; i < N; ++i) {
        // The last part runs to the end of the text, so a surplus separator stays inside it and is
        // refused below: "1.2.3.4.5" read as four numbers fails on "4.5". Too few parts fail
        // because find returns npos.
        const size_t end = i + 1 < N ? text.find(sep, at) : text.size();
        if (end == std::string::npos) return false;
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        const unsigned long v = std::strtoul(part.c_str(), &stop, base);
        // An empty part needs its own test, because strtoul then stops at the terminator just as
        // it does after a good number. A leading sign is refused since strtoul would accept it. A
        // number too large for strtoul comes back as ULONG_MAX and fails against max.
        if (part.empty() || *stop != '\0' || part[0] == '-' || part[0] == '+' || v > max) return false;
        out[i] = static_cast<uint8_t>(v);
        at = end + 1;
    }
    return true;
}

bool FixedCodes(const std::string& text, std::array<uint16_t, 3>& words) {
    if (text.empty() || text.size() > kDiscreteFixedChannels) return false;
    std::vector<uint8_t> codes;
    for (char c : text) {
        if (c < '0' || c > '3') return false;
        codes.push_back(static_cast<uint8_t>(c - '0'));
    }
    // All bits set means code 3, which is what channels beyond the end of the text keep. The words
    // are written only after every digit has passed, so a refused text leaves them as they were.
    words = {{0xFFFF, 0xFFFF, 0xFFFF}};
    for (size_t c = 0; c < codes.size(); ++c) {
        // The lowest channel sits in the lowest bits. "012" takes word 0 from 0xFFFF to 0xFFFC,
        // 0xFFF4 and then 0xFFE4; channel 9 would go to word 1 at shift 2.
        const unsigned shift = 2 * (c % 8);
        words[c / 8] = static_cast<uint16_t>((words[c / 8] & ~(3u << shift)) | (codes[c] << shift));
    }
    return true;
}

// DiscreteOption treats a name it does not test for as the IRIG setting, so a name added here
// needs its own branch there.
const std::string kDiscreteOptions[] = {"--discrete-hwrev", "--discrete-features", "--discrete-hmd-id",
                                        "--discrete-fixed", "--discrete-drive",    "--discrete-irig"};

// A discrete module's setting "P:VALUE"; false when either is not understood.
bool DiscreteOption(const std::string& option, const std::string& value, DiscreteSetup* setups) {
    int position = 0;
    std::string rest;
    unsigned long v = 0;
    if (!PositionAnd(value, position, rest)) return false;
    // The index is not checked against the array here: setups must have an entry for each of the
    // kPositions positions, as the default description does.
    DiscreteSetup& s = setups[position];
    if (option == "--discrete-hwrev" || option == "--discrete-features" || option == "--discrete-hmd-id") {
        if (!ParseNumber(rest, 0xFFFF, v)) return false;
        uint16_t& word = option == "--discrete-hwrev"      ? s.identity.hwrev
                         : option == "--discrete-features" ? s.identity.features
                                                           : s.identity.hmdId;
        word = static_cast<uint16_t>(v);
    } else if (option == "--discrete-fixed") {
        return FixedCodes(rest, s.identity.fixedConfig);
    } else if (option == "--discrete-drive") {
        // The limit is 24 bits, one for each of the channels 0 to 23.
        if (!ParseNumber(rest, 0xFFFFFF, v)) return false;
        s.identity.resetDrive = static_cast<uint32_t>(v);
    } else {  // --discrete-irig
        if (rest != "present" && rest != "frozen") return false;
        // Both words turn the signal on, and a later "present" undoes an earlier "frozen" for the
        // same position.
        s.irigSignal = true;
        s.irigFrozen = rest == "frozen";
    }
    return true;
}

// The carrier of the box, with a module information word for each position.
CarrierDescription CarrierOf(const BoxRigDescription& d) {
    CarrierDescription carrier = d.carrier;
    for (int p = 0; p < BoxCore::kPositions; ++p) {
        const ModuleKind kind = d.rig.modules[p];
        const uint16_t byKind = kind == ModuleKind::Arinc429   ? kTypeOf429
                                : kind == ModuleKind::Discrete ? kTypeOfDiscrete
                                                               : kTypeOfEmpty;
        // A word given outright wins over the kind, even at an empty position. As this runs when
        // the box is built, the order of --module and --module-type does not matter.
        carrier.moduleInfo[p] = d.moduleTypes[p].value_or(byKind);
    }
    return carrier;
}

// The box-management words, given from the first setting on.
BoxManagement& Management(BoxRigDescription& d) {
    // Created only when absent, so that --serial followed by --mac keeps both values instead of
    // starting again from defaults.
    if (!d.carrier.management) d.carrier.management.emplace();
    return *d.carrier.management;
}

}  // namespace

// Each branch checks the value and stores it in d. A refusal uses the comma operator to set why
// first and then return false; on success why is left untouched.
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
        // The two values set separate flags, so having both takes two --irig options, and neither
        // value clears the other.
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
    } else if (option == "--serial") {
        if (!ParseNumber(value, 0xFFFF, v)) return why = "serial number 0 to 0xFFFF", false;
        Management(d).serialNumber = static_cast<uint16_t>(v);
    } else if (option == "--mac") {
        std::array<uint8_t, 6> mac{};
        if (!Parts(value, ':', 16, 0xFF, mac)) return why = "MAC address of six hexadecimal bytes A:B:C:D:E:F", false;
        Management(d).macAddress = mac;
    } else if (option == "--ip") {
        std::array<uint8_t, 4> ip{};
        if (!Parts(value, '.', 10, 255, ip)) return why = "IP address A.B.C.D", false;
        Management(d).ipAddress = uint32_t{ip[0]} << 24 | uint32_t{ip[1]} << 16 | uint32_t{ip[2]} << 8 | ip[3];
    } else if (std::find(std::begin(kDiscreteOptions), std::end(kDiscreteOptions), option) !=
               std::end(kDiscreteOptions)) {
        if (!DiscreteOption(option, value, d.rig.discrete.data()))
            return why = "discrete setting " + option + " P:VALUE with P 0 to 3 (see the usage)", false;
    } else if (option == "--wire429") {
        // "/S" after the wire: every word arrives with entry status S.
        const size_t slash = value.find('/');
        // Without a slash, substr up to npos takes the whole value. With one, a valid status must
        // follow, so "0.1:1.2/" is not read as a wire without a status.
        if (!ParseWire(value.substr(0, slash), BoxCore::kPositions, kArinc429WireChannels, wire) ||
            (slash != std::string::npos && !ParseNumber(value.substr(slash + 1), 0xFFFF, v)))
            return why = "429 wire P.C:Q.D[/S] with positions 0 to 3, channels 0 to 9 and a status 0 to 0xFFFF", false;
        if (slash != std::string::npos) wire.arrivalStatus = static_cast<uint16_t>(v);
        // Wires are only collected here and not compared with the modules, so a --wire429 may come
        // before the --module options it relies on.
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

// Both lambdas reach mCore through this, so the core must be constructed first. The order of the
// members in the class ensures that, not the order of this list.
BoxRig::BoxRig(const BoxRigDescription& d)
    : mCore(CarrierOf(d)),
      mModules(d.rig, [this](int p) { return std::make_pair(mCore.image(p), mCore.imageSize(p)); },
               [this](int p, FirmwareModel* m) { mCore.plugModel(p, m); }, false) {}

}  // namespace vhlsim
