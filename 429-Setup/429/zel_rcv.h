// Inside the 429 library: what the general operations and merged mode need
// of the receive side. Starting a channel clears its ring and its host
// buffer; the merged ring (ring 10) is handed out by the same entry reader.
#ifndef VHL_ZEL_RCV_H
#define VHL_ZEL_RCV_H

#include "vhlzel.h"

// Zeroes the ring that the host set up on the channel since the open (none:
// nothing is written), points the read offset at its start and empties the
// channel's host buffer. `label` names the caller in the access log.
void ZelClearReceiveRing(int handlezel, usint channel, const char* label);

// Hands out up to `want` entries of `entrySize` bytes from the ring's host
// buffer into msgptr, refilling the buffer through the block reader when it
// runs empty. It walks the buffer with the IRIG cursor for IRIG entries
// and with the sequential one for the others. Returns the entries copied.
int ZelReadEntries(int handlezel, usint channel, usint want, usint* msgptr, int* overwritten, usint entrySize);

// Zeroes the received-word counter of a channel, or of the merged ring
// (channel 10), and the host's view of it.
void ZelClearWordCount(int handlezel, usint channel);

#endif
