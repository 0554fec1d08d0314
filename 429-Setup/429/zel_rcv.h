// Inside the 429 library: what the general operations need of the receive
// side. Starting a channel clears its ring and its host buffer.
#ifndef VHL_ZEL_RCV_H
#define VHL_ZEL_RCV_H

#include "vhlzel.h"

// Zeroes the ring that the host set up on the channel since the open (none:
// nothing is written), points the read offset at its start and empties the
// channel's host buffer. `label` names the caller in the access log.
void ZelClearReceiveRing(int handlezel, usint channel, const char* label);

#endif
