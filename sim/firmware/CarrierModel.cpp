#include "CarrierModel.h"

#include <stdexcept>

namespace vhlsim {

CarrierModel::CarrierModel(uint8_t* image, size_t size, const CarrierDescription& d) : FirmwareModel(image, size) {
    if (size < sizeof(t_globalRegsTarn)) throw std::invalid_argument("carrier image smaller than the register block");
    setWord(offsetof(t_globalRegsTarn, boardSigId), d.boardSigId);
    setWord(offsetof(t_globalRegsTarn, boardType), d.boardType);
    for (uint32_t m = 0; m < 4; ++m) {
        setWord(offsetof(t_globalRegsTarn, moduleInfo) + 2 * m, d.moduleInfo[m]);
        setWord(offsetof(t_globalRegsTarn, moduleInfoSecondGroup) + 2 * m, d.moduleInfo[m + 4]);
    }
    // Read as two words by a box's peer, low word first.
    setWord(offsetof(t_globalRegsTarn, CommOptions), static_cast<uint16_t>(d.commOptions));
    setWord(offsetof(t_globalRegsTarn, CommOptions) + 2, static_cast<uint16_t>(d.commOptions >> 16));
    setWord(offsetof(t_globalRegsTarn, OptionsReg), d.optionsReg);
}

}  // namespace vhlsim
