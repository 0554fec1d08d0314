"""Shared by the pytest suites of the extension modules: the device numbers
the suites use and the error codes they expect, written out as numbers so
that a wrong constant in a module shows."""

# Listed in the registry by sim/demo/with-box.sh; its modules are the suite's.
BOX_DEVICE = 1
# A local device number with no board behind it and no registry entry.
NO_BOARD = 5
# A timer handle that was never initialised.
FREE_HANDLE = 3

EOPENKERNEL = -1001
EKERNELBADPARAM = -1036
EBADDEVHANDLE = -1067
