// Firmware model of the carrier's global register block (bank 4 of a local
// board, module 4 of a remote box): identification, module information
// words and the box-side option words, as a description gives them.
#ifndef VHL_SIM_CARRIERMODEL_H
#define VHL_SIM_CARRIERMODEL_H

#include "FirmwareModel.h"

#include "tarnglobalregs.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vhlsim {

struct CarrierDescription {
    uint16_t boardSigId = 0;
    uint16_t boardType = 0;
    // Module information words of positions 0 to 7 (6-bit type code).
    std::array<uint16_t, 8> moduleInfo{};
    uint32_t commOptions = 0;  // box only: bits 2..0 the header version offered
    uint16_t optionsReg = 0;   // box only
};

class CarrierModel : public FirmwareModel {
public:
    // The image must hold a whole register block; it is written from the
    // description, everything else in it is left as it is.
    CarrierModel(uint8_t* image, size_t size, const CarrierDescription& description);

    volatile t_globalRegsTarn& regs() const {
        return *reinterpret_cast<volatile t_globalRegsTarn*>(image());
    }
};

}  // namespace vhlsim

#endif
