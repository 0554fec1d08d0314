/* What both extension modules share: the integer type names of the library
 * headers (so that SWIG's argument errors name them as the headers do), the
 * refusal of None for pointer arguments, the array classes, the builders of
 * the helpers' result tuples, the text buffers of the text-writing wrappers
 * and the installer of a module's own constant table. The header macros and
 * enumerators are not exported as SWIG would export them: each module lists
 * its constants itself. */

%include <stdint.i>

%{
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
%}

/* SWIG hands None on as a null pointer, and the library reads or writes
 * through what it is given: every pointer argument, the object of a member
 * accessor or method included, refuses None with ValueError. A parameter the
 * library documents as taking null clears the rule by its name. */
%typemap(check) SWIGTYPE *, SWIGTYPE [], SWIGTYPE [ANY] {
    if ($1 == nullptr)
        SWIG_exception_fail(SWIG_ValueError,
                            "invalid null pointer in method '$symname', argument $argnum of type '$1_type'");
}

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

// The storage of every live array object, from its start to its end: a
// plain pointer that cast() handed on reaches as far as the array it lies
// in, and a pointer that lies in none reaches nothing. The two extension
// modules share SWIG's type table, so an array of one reaches the other's
// wrappers (and may be freed by them): they share this table as well, kept
// for the life of the process in a holder module, as SWIG keeps its own.
using LiveTable = std::map<uintptr_t, uintptr_t>;
LiveTable* gLiveArrays = nullptr;

// False, with the error set, when the table can be neither found nor added.
bool ShareLiveArrays() {
    static const char kCapsule[] = "_vhl_live_arrays.table";
    PyObject* holder = PyImport_AddModule("_vhl_live_arrays");  // borrowed
    if (holder == nullptr) return false;
    if (PyObject_HasAttrString(holder, "table")) {
        PyObject* capsule = PyObject_GetAttrString(holder, "table");
        if (capsule == nullptr) return false;
        gLiveArrays = static_cast<LiveTable*>(PyCapsule_GetPointer(capsule, kCapsule));
        Py_DECREF(capsule);
        return gLiveArrays != nullptr;
    }
    LiveTable* table = new (std::nothrow) LiveTable;
    if (table == nullptr) {
        PyErr_NoMemory();
        return false;
    }
    PyObject* capsule = PyCapsule_New(table, kCapsule, nullptr);
    if (capsule == nullptr || PyModule_AddObject(holder, "table", capsule) != 0) {
        Py_XDECREF(capsule);
        delete table;
        return false;
    }
    gLiveArrays = table;
    return true;
}

// Bytes from p to the end of the live array that holds it; 0 when none does.
size_t BytesAfter(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    auto it = gLiveArrays->upper_bound(at);
    if (it == gLiveArrays->begin()) return 0;
    --it;
    return at < it->second ? it->second - at : 0;
}

// An array object: storage it owns with its length, or (from frompointer(),
// length -1) a pointer whose reach is looked up at each access.
template <typename T>
struct Array {
    T* data;
    Py_ssize_t length;
};

template <typename T>
Py_ssize_t LengthOf(const Array<T>& a) {
    return a.length >= 0 ? a.length : static_cast<Py_ssize_t>(BytesAfter(a.data) / sizeof(T));
}

// A zero-filled array of `count` elements; null with TypeError, ValueError
// or MemoryError set when count is not a size the process can hold.
template <typename T>
Array<T>* NewArray(PyObject* count) {
    const Py_ssize_t n = PyNumber_AsSsize_t(count, nullptr);  // clipped, not raised, on overflow
    if (n == -1 && PyErr_Occurred()) return nullptr;
    if (n < 0) {
        PyErr_SetString(PyExc_ValueError, "negative array size");
        return nullptr;
    }
    if (static_cast<size_t>(n) > PY_SSIZE_T_MAX / sizeof(T)) {
        PyErr_NoMemory();
        return nullptr;
    }
    // At least one element, so that every array has an address of its own.
    T* data = static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T)));
    Array<T>* a = data ? new (std::nothrow) Array<T>{data, n} : nullptr;
    if (a == nullptr) {
        std::free(data);
        PyErr_NoMemory();
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    (*gLiveArrays)[start] = start + n * sizeof(T);
    return a;
}

template <typename T>
void FreeArray(Array<T>* a) {
    if (a->length >= 0) {
        gLiveArrays->erase(reinterpret_cast<uintptr_t>(a->data));
        std::free(a->data);
    }
    delete a;
}

template <typename T>
Array<T>* ArrayAt(T* data) {
    Array<T>* a = new (std::nothrow) Array<T>{data, -1};
    if (a == nullptr) PyErr_NoMemory();
    return a;
}

// The element at index, or null with IndexError (TypeError for an index
// that is not an integer) set.
template <typename T>
T* ElementOf(Array<T>* a, PyObject* index) {
    const Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) return nullptr;
    if (i < 0 || i >= LengthOf(*a)) {
        PyErr_SetString(PyExc_IndexError, "array index out of range");
        return nullptr;
    }
    return a->data + i;
}

// The storage of a text buffer that holds at least `need` bytes, for a
// library function that writes text into a caller's buffer: a bytearray, a
// charArray or the pointer of one (its cast()); null with TypeError or
// ValueError set otherwise. A Python str is refused: SWIG would hand the
// library a copy of the text's own length to write into.
char* WritableBytes(PyObject* buffer, Py_ssize_t need, const char* function) {
    char* text = nullptr;
    Py_ssize_t room = 0;
    void* p = nullptr;
    if (PyByteArray_Check(buffer)) {
        text = PyByteArray_AS_STRING(buffer);
        room = PyByteArray_GET_SIZE(buffer);
    } else if (buffer != Py_None && SWIG_IsOK(SWIG_ConvertPtr(buffer, &p, SWIGTYPE_p_charArray, 0))) {
        const Array<char>* a = static_cast<Array<char>*>(p);
        text = a->data;
        room = LengthOf(*a);
    } else if (buffer != Py_None && SWIG_IsOK(SWIG_ConvertPtr(buffer, &p, SWIGTYPE_p_char, 0))) {
        text = static_cast<char*>(p);
        room = static_cast<Py_ssize_t>(BytesAfter(text));
    } else {
        PyErr_Format(PyExc_TypeError, "%s: the text buffer must be a bytearray or a charArray", function);
        return nullptr;
    }
    if (room < need) {
        PyErr_Format(PyExc_ValueError, "%s: the text buffer must hold at least %zd bytes", function, need);
        return nullptr;
    }
    return text;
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

%init %{
    if (!vhlpy::ShareLiveArrays()) return nullptr;
%}

/* %vhl_array_class(TYPE, NAME): the array class NAME of TYPE elements, with
 * the generator's interface (NAME(n), a[i], a[i] = v, cast(), frompointer())
 * and a length: n must be a size from 0 up that the process can hold, and
 * every index must lie in 0 .. n - 1 (IndexError otherwise). An array from
 * frompointer(p) reaches from p to the end of the live array (of either
 * module) that p lies in, and nowhere when p lies in none. An array object
 * is taken where a TYPE pointer is, as its cast(). */
%define %vhl_array_class(TYPE, NAME)
%{
typedef vhlpy::Array<TYPE> NAME;
%}
typedef struct {} NAME;
%newobject NAME::frompointer;
%exception {
    $action
    if (PyErr_Occurred()) SWIG_fail;
}
%extend NAME {
    NAME(PyObject* nelements) {
        return vhlpy::NewArray<TYPE>(nelements);
    }
    ~NAME() {
        vhlpy::FreeArray($self);
    }
    TYPE __getitem__(PyObject* index) {
        TYPE* element = vhlpy::ElementOf($self, index);
        return element ? *element : 0;
    }
    void __setitem__(PyObject* index, TYPE value) {
        if (TYPE* element = vhlpy::ElementOf($self, index)) *element = value;
    }
    /* A pointer object, not the copy of a text that SWIG makes of a char
       pointer. */
    %typemap(out) TYPE* cast "$result = SWIG_NewPointerObj($1, $1_descriptor, 0);";
    TYPE* cast() {
        return $self->data;
    }
    static NAME* frompointer(TYPE* t) {
        return vhlpy::ArrayAt(t);
    }
}
%exception;
%types(NAME = TYPE) %{
    return static_cast<vhlpy::Array<TYPE>*>($from)->data;
%}
%enddef
