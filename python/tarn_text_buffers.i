/* The carrier functions that write text into a caller's buffer, wrapped
 * under their own names with the buffer given as a bytearray or a charArray
 * (or its cast()) that must hold what the call may write (errlen bytes, the
 * 23 bytes of a board name, the module-name size). */

%ignore Get_Error_String_Tarn;
%ignore Get_TarnBoard_Name;
%ignore Get_VhlModule_Info_Tarn;
%rename(Get_Error_String_Tarn) vhlpy_Get_Error_String_Tarn;
%rename(Get_TarnBoard_Name) vhlpy_Get_TarnBoard_Name;
%rename(Get_VhlModule_Info_Tarn) vhlpy_Get_VhlModule_Info_Tarn;

%inline %{
PyObject* vhlpy_Get_Error_String_Tarn(int errcode, int errlen, PyObject* errstring) {
    char* text = vhlpy::WritableBytes(errstring, errlen, "Get_Error_String_Tarn");
    if (text == nullptr) return nullptr;
    return PyLong_FromLong(Get_Error_String_Tarn(errcode, errlen, text));
}
PyObject* vhlpy_Get_TarnBoard_Name(WORD device_num, PyObject* pBoardName) {
    char* name = vhlpy::WritableBytes(pBoardName, 23, "Get_TarnBoard_Name");
    if (name == nullptr) return nullptr;
    return PyLong_FromLong(Get_TarnBoard_Name(device_num, name));
}
PyObject* vhlpy_Get_VhlModule_Info_Tarn(WORD device_num, WORD module_num, t_VhlModuleInfo* pVhlModuleInfo,
                                        PyObject* pModuleNameStr, int moduleNameStrSize) {
    char* name = vhlpy::WritableBytes(pModuleNameStr, moduleNameStrSize, "Get_VhlModule_Info_Tarn");
    if (name == nullptr) return nullptr;
    return PyLong_FromLong(Get_VhlModule_Info_Tarn(device_num, module_num, pVhlModuleInfo, name, moduleNameStrSize));
}
%}
