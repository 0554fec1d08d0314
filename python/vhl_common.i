/* What both extension modules share: the integer type names of the library
 * headers (so that SWIG's argument errors name them as the headers do), the
 * builders of the helpers' result tuples, and the installer of a module's
 * own constant table. The header macros and enumerators are not exported as
 * SWIG would export them: each module lists its constants itself. */

%include <stdint.i>
%include <carrays.i>

%{
#include "WinTypes.h"

#include <cstddef>
#include <string>
%}

/* Only the modules' own tables carry constants. */
%rename("$ignore", %$isconstant) "";
%rename("$ignore", %$isenumitem) "";

%include "WinTypes.h"


%{
namespace vhlpy {

// (rc, value) whatever rc is, the value built by the C API format
// valueFormat.
template <typename T>
PyObject* StatusWith(int rc, const char* valueFormat, T value) {
    const std::string format = std::string("(i") + valueFormat + ")";
    return Py_BuildValue(format.c_str(), rc, value);
}

// (rc, value), or (rc, None) when rc is negative.
template <typename T>
PyObject* StatusAnd(int rc, const char* valueFormat, T value) {
    if (rc < 0) return Py_BuildValue("(iO)", rc, Py_None);
    return StatusWith(rc, valueFormat, value);
}

PyObject* Bool(bool value) {
    return PyBool_FromLong(value ? 1 : 0);
}

// A structure object that owns its record frees it through the destructor
// its class registers when the generated shadow module loads; a script that
// imported only the extension module has not loaded it yet. False, with the
// import error set when it cannot be loaded.
bool LoadShadowModule(const char* name) {
    PyObject* shadow = PyImport_ImportModule(name);
    Py_XDECREF(shadow);
    return shadow != nullptr;
}

// The storage of a bytearray of at least `need` bytes, for a library
// function that writes text into a caller's buffer; null with TypeError or
// ValueError set otherwise. A Python str is refused: SWIG would hand the
// library a copy of the text's own length to write into.
char* WritableBytes(PyObject* buffer, Py_ssize_t need, const char* function) {
    if (!PyByteArray_Check(buffer)) {
        PyErr_Format(PyExc_TypeError, "%s: the text buffer must be a bytearray", function);
        return nullptr;
    }
    if (PyByteArray_GET_SIZE(buffer) < need) {
        PyErr_Format(PyExc_ValueError, "%s: the text buffer must hold at least %zd bytes", function, need);
        return nullptr;
    }
    return PyByteArray_AS_STRING(buffer);
}

struct IntConstant {
    const char* name;
    long long value;
};

// The entry of a header constant, named as the header names it.
#define VHL_C(name) {#name, static_cast<long long>(name)}

// Adds the table's constants to the module dictionary, in table order.
template <size_t N>
void AddConstants(PyObject* dict, const IntConstant (&table)[N]) {
    for (const IntConstant& c : table) {
        PyObject* value = PyLong_FromLongLong(c.value);
        if (value == nullptr) return;
        PyDict_SetItemString(dict, c.name, value);
        Py_DECREF(value);
    }
}

}  // namespace vhlpy
%}
