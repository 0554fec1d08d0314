/* The carrier extension module _VhlTarnST: wrappers of the carrier library
 * (identification, peek and poke, resets and time tags, timers and watchdog,
 * the IRIG-B receiver and generator, carrier interrupts, remote-box
 * information, error texts) and of the console helpers, the classes of the
 * shared structures and of the kernel-driver records, array classes, the
 * tuple-returning py_ helpers, the register accessors and the constants. */
%module VhlTarnST

%include "vhl_common.i"

%{
#include "console_utils.h"
#include "deviceio.h"
#include "tarn_errors.h"
#include "tarnglobalregs.h"
#include "tarnirig.h"
#include "tarntimers.h"
#include "vhltarn.h"
%}

/* Ahead of the classes they extend, so that their code precedes them. */
%include "tarn_registers.i"

/* Whole structures and arrays kept volatile for the hardware cannot be
 * assigned from Python; their members can. (The names are those of the
 * global register block alone.) */
%immutable BatteryInfo;
%immutable MACaddress;
%immutable reserved_10;
%immutable reserved_11;
%immutable reserved_12;
%immutable reserved_13;
%immutable reserved_14;
%immutable reserved_15;
%immutable reserved_16;

%include "tarn_text_buffers.i"

/* VerifyTarnSeriesBoard answers ekernelcantmap for a null block, and the
 * timer-handle entry of a Rimo box has none: None stays allowed there. */
%typemap(check) t_globalRegsTarn* globreg "";

%include "tarnglobalregs.h"
%include "vhltarn.h"
%include "tarntimers.h"
%include "tarnirig.h"
%include "tarn_errors.h"
%include "console_utils.h"

/* Of the kernel-device unit only the driver's records: its functions stay
 * inside the library. */
%ignore t_devinfo;
%rename("$ignore", %$isfunction) "";
%include "deviceio.h"
%rename("%s", %$isfunction) "";

%vhl_array_class(int, intArray);
%vhl_array_class(unsigned short, usintArray);
%vhl_array_class(char, charArray);

%include "tarn_helpers.i"
%include "tarn_constants.i"
