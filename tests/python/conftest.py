"""Shared by the pytest suites of the extension modules: the device numbers
the suites use, the error codes they expect (written out as numbers, so
that a wrong constant in a module shows) and the text buffers of the
text-writing wrappers."""

# Listed in the registry by sim/demo/with-box.sh; its modules are the suite's.
BOX_DEVICE = 1
# A local device number with no board behind it and no registry entry.
NO_BOARD = 5
# A timer handle that was never initialised.
FREE_HANDLE = 3

EOPENKERNEL = -1001
EKERNELBADPARAM = -1036
EBADDEVHANDLE = -1067


# The kinds of text buffer the text-writing wrappers take.
TEXT_BUFFER_KINDS = ["bytearray", "charArray", "charArray.cast()"]


def text_buffer(module, kind, size):
    """(what the call is given, what holds the storage) for a text buffer of
    the given kind, its charArray from the given shadow module."""
    if kind == "bytearray":
        buffer = bytearray(size)
        return buffer, buffer
    array = module.charArray(size)
    return (array if kind == "charArray" else array.cast()), array


def text_of(storage):
    """The text in a buffer's storage, without its trailing NULs."""
    if isinstance(storage, bytearray):
        return bytes(storage).rstrip(b"\0")
    return "".join(storage).encode("latin-1").rstrip(b"\0")  # iteration ends at the length
