/* The discrete functions that write text into a caller's buffer, wrapped
 * under their own names with the buffer given as a bytearray or a charArray
 * (or its cast()) that must hold what the call may write: errlen bytes, or
 * the 64 bytes that hold any time the IRIG printers format. */

%ignore Get_Error_String_DISCR;
%ignore PrintIRIGtime_DISCR;
%ignore PrintIRIGtime_BCD_DISCR;
%rename(Get_Error_String_DISCR) vhlpy_Get_Error_String_DISCR;
%rename(PrintIRIGtime_DISCR) vhlpy_PrintIRIGtime_DISCR;
%rename(PrintIRIGtime_BCD_DISCR) vhlpy_PrintIRIGtime_BCD_DISCR;

%{
namespace vhlpy {
// "%u %s %u:%02u:%02u.%06u" with every number at its widest, and the end.
constexpr Py_ssize_t kIrigTextBytes = 64;
}  // namespace vhlpy
%}

%inline %{
PyObject* vhlpy_Get_Error_String_DISCR(int errcode, int errlen, PyObject* errstring) {
    char* text = vhlpy::WritableBytes(errstring, errlen, "Get_Error_String_DISCR");
    if (text == nullptr) return nullptr;
    return PyLong_FromLong(Get_Error_String_DISCR(errcode, errlen, text));
}
PyObject* vhlpy_PrintIRIGtime_DISCR(t_IrigOnModuleTime* IrigTime, PyObject* outString) {
    char* text = vhlpy::WritableBytes(outString, vhlpy::kIrigTextBytes, "PrintIRIGtime_DISCR");
    if (text == nullptr) return nullptr;
    PrintIRIGtime_DISCR(IrigTime, text);
    Py_RETURN_NONE;
}
PyObject* vhlpy_PrintIRIGtime_BCD_DISCR(WORD ttag1, WORD ttag2, WORD ttag3, WORD ttag4, PyObject* outString) {
    char* text = vhlpy::WritableBytes(outString, vhlpy::kIrigTextBytes, "PrintIRIGtime_BCD_DISCR");
    if (text == nullptr) return nullptr;
    PrintIRIGtime_BCD_DISCR(ttag1, ttag2, ttag3, ttag4, text);
    Py_RETURN_NONE;
}
%}
