// Inside the discrete library: the handle check and the register accesses of
// an instance, shared by its units. A register's address is the mapped or
// host block plus the offset for a local or simulated module, and the bare
// offset for a remote one (its block pointer is null, the slot's base 0).
#ifndef VHL_DISCR_ACCESS_H
#define VHL_DISCR_ACCESS_H

#include "Bridge2DeviceRawMemory.h"
#include "vhldiscr.h"

#include <stddef.h>

// 0 <= handledio <= 256 and allocated.
inline bool DiscrHandleOpen(int handledio) {
    return handledio >= 0 && handledio < MAX_DISCR_HANDLES && carddiscr[handledio].allocated;
}

inline DWORD_PTR DiscrRegAddress(int handledio, size_t offset) {
    return reinterpret_cast<DWORD_PTR>(carddiscr[handledio].vhl_dioreg) + offset;
}

inline WORD DiscrReadReg(int handledio, size_t offset, const char* name) {
    return b2drmReadWordFromDpr(DiscrRegAddress(handledio, offset), name, carddiscr[handledio].remoteDevHandle);
}

inline void DiscrWriteReg(int handledio, size_t offset, WORD value, const char* name) {
    b2drmWriteWordToDpr(DiscrRegAddress(handledio, offset), value, name, carddiscr[handledio].remoteDevHandle);
}

// A register by its field (with index where it has words), logged under
// "carddiscr[handledio].vhl_dioreg->" and the field.
#define DISCR_REG_OFFSET(field) offsetof(t_vhl_discr_reg, field)
#define DISCR_REG_NAME(field) "carddiscr[handledio].vhl_dioreg->" #field
#define DISCR_READ(handledio, field) DiscrReadReg((handledio), DISCR_REG_OFFSET(field), DISCR_REG_NAME(field))
#define DISCR_WRITE(handledio, field, value) \
    DiscrWriteReg((handledio), DISCR_REG_OFFSET(field), (value), DISCR_REG_NAME(field))

#endif
