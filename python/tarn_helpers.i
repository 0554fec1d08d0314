/* The py_ helpers of the carrier module: each calls one library function
 * with local out-variables and hands back the status code together with the
 * out-values (None for a value after a negative code). Parameters are
 * declared with the C types whose names SWIG's argument errors quote.
 *
 * Peeks and pokes of the global register block are held inside its 512
 * bytes here, before any device is reached: on a local board a range past
 * the block would run past bank 4's mapping, and a word count below 1 has
 * nothing to move. Such a request gets the carrier's ekernelbadparam. */

%{
namespace vhlpy {

constexpr unsigned long kGlobalBlockBytes = sizeof(t_globalRegsTarn);
constexpr int kGlobalBlockWords = kGlobalBlockBytes / sizeof(WORD);

// The `words` words from offset (lowest bit ignored, as the library does)
// lie inside the global register block.
bool InGlobalBlock(unsigned long offset, long words) {
    const unsigned long start = offset & ~1ul;
    return words >= 1 && start < kGlobalBlockBytes &&
           (kGlobalBlockBytes - start) / sizeof(WORD) >= static_cast<unsigned long>(words);
}

bool IsGlobalBlock(int module_num) {
    return static_cast<WORD>(module_num) == MODULE_4_CODE;
}

PyObject* IrigTimeTuple(int rc, const t_IrigTime& t) {
    if (rc < 0) return Py_BuildValue("(iO)", rc, Py_None);
    return Py_BuildValue("(i(hhhh))", rc, t.days, t.hours, t.minutes, t.seconds);
}

}  // namespace vhlpy
%}

%inline %{
/* (rc, unsigned 16-bit value) */
PyObject* py_Get_TarnBoard_Type(int device_num) {
    WORD v = 0;
    const int rc = Get_TarnBoard_Type(device_num, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_Get_TarnModule_Type(int device_num, int module_num) {
    WORD v = 0;
    const int rc = Get_TarnModule_Type(device_num, module_num, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_Get_UniqueID_PTarn(int device_num) {
    WORD v = 0;
    const int rc = Get_UniqueID_PTarn(device_num, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_Get_TarnInterface_Rev(int device_num) {
    WORD v = 0;
    const int rc = Get_TarnInterface_Rev(device_num, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_Get_Time_Tag_Source_Tarn(int device_num) {
    WORD v = 0;
    const int rc = Get_Time_Tag_Source_Tarn(device_num, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_GetIrigYear_Tarn(int handle) {
    WORD v = 0;
    const int rc = GetIrigYear_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_GetIrigGeneratorYear_Tarn(int handle) {
    WORD v = 0;
    const int rc = GetIrigGeneratorYear_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_PeekWORD_Tarn(int device_num, unsigned long offset) {
    WORD v = 0;
    const int rc = vhlpy::InGlobalBlock(offset, 1) ? PeekWORD_Tarn(device_num, offset, &v) : ekernelbadparam;
    return vhlpy::StatusAnd(rc, "H", v);
}
PyObject* py_PeekWORDModule_Tarn(int device_num, int module_num, unsigned long offset) {
    WORD v = 0;
    const int rc = !vhlpy::IsGlobalBlock(module_num) || vhlpy::InGlobalBlock(offset, 1)
                       ? PeekWORDModule_Tarn(device_num, module_num, offset, &v)
                       : ekernelbadparam;
    return vhlpy::StatusAnd(rc, "H", v);
}

/* (rc, int) */
PyObject* py_Get_TarnBoard_NumModulesSupported(int device_num) {
    int v = 0;
    const int rc = Get_TarnBoard_NumModulesSupported(device_num, &v);
    return vhlpy::StatusAnd(rc, "i", v);
}
PyObject* py_IsIrigTimeavail_Tarn(int handle) {
    int v = 0;
    const int rc = IsIrigTimeavail_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "i", v);
}
PyObject* py_IsPerModuleInterruptCount_Avail_Tarn(int handle) {
    int v = 0;
    const int rc = IsPerModuleInterruptCount_Avail_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "i", v);
}
PyObject* py_IsIrigGeneratorAvail_Tarn(int handle) {
    int v = 0;
    const int rc = IsIrigGeneratorAvail_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "i", v);
}
PyObject* py_IsIrigGeneratorRunning_Tarn(int handle) {
    int v = 0;
    const int rc = IsIrigGeneratorRunning_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "i", v);
}

/* (rc, unsigned long) */
PyObject* py_GetIrigSeconds_Tarn(int handle) {
    unsigned long v = 0;
    const int rc = GetIrigSeconds_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}
PyObject* py_GetIrigControl_Tarn(int handle) {
    unsigned long v = 0;
    const int rc = GetIrigControl_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}
PyObject* py_Get_PerModuleInterrupt_Count_Tarn(int handle, int module_num) {
    unsigned long v = 0;
    const int rc = Get_PerModuleInterrupt_Count_Tarn(handle, module_num, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}
PyObject* py_Get_MaxDMABufferSize_Tarn(int device_num) {
    unsigned long v = 0;
    const int rc = Get_MaxDMABufferSize_Tarn(device_num, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}
PyObject* py_GetIrigGeneratorSBS_Tarn(int handle) {
    unsigned long v = 0;
    const int rc = GetIrigGeneratorSBS_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}
PyObject* py_GetIrigGeneratorControl_Tarn(int handle) {
    unsigned long v = 0;
    const int rc = GetIrigGeneratorControl_Tarn(handle, &v);
    return vhlpy::StatusAnd(rc, "k", v);
}

/* (rc, signed 64-bit) */
PyObject* py_Get_TarnModule_Timetag64(int device_num, int module_num) {
    int64 v = 0;
    const int rc = Get_TarnModule_Timetag64(device_num, module_num, &v);
    return vhlpy::StatusAnd(rc, "L", static_cast<long long>(v));
}

/* (rc, (days, hours, minutes, seconds)) */
PyObject* py_Get_IrigTime_Tarn(int handle) {
    t_IrigTime t = {};
    const int rc = GetIrigTime_Tarn(handle, &t);
    return vhlpy::IrigTimeTuple(rc, t);
}
PyObject* py_GetIrigGeneratorTime_Tarn(int handle) {
    t_IrigTime t = {};
    const int rc = GetIrigGeneratorTime_Tarn(handle, &t);
    return vhlpy::IrigTimeTuple(rc, t);
}

/* (rc, text) */
PyObject* py_Get_TarnBoard_Name(int device_num) {
    char name[256] = {};
    const int rc = Get_TarnBoard_Name(device_num, name);
    return vhlpy::StatusAnd(rc, "s", name);
}
PyObject* py_Get_Error_String_Tarn(int errcode) {
    char text[256] = {};
    const int rc = Get_Error_String_Tarn(errcode, sizeof text, text);
    return vhlpy::StatusAnd(rc, "s", text);
}

/* (rc, object): the module record belongs to the Python object, which frees
   it with delete as SWIG's destructor does. */
PyObject* py_Get_TarnModule_Info(int device_num, int module_num) {
    if (!vhlpy::LoadShadowModule("VhlTarnST")) return nullptr;
    t_ModuleInfo* info = new (std::nothrow) t_ModuleInfo();
    if (info == nullptr) return PyErr_NoMemory();
    const int rc = Get_TarnModule_Info(device_num, module_num, info);
    if (rc < 0) {
        delete info;
        return Py_BuildValue("(iO)", rc, Py_None);
    }
    return Py_BuildValue("(iN)", rc, SWIG_NewPointerObj(info, SWIGTYPE_p_t_ModuleInfo, SWIG_POINTER_OWN));
}
/* The entry stays the library's: the object only refers to it. */
PyObject* py_Get_PtrBoardInstance_Tarn(int handle) {
    INSTANCE_VHLTARN* entry = nullptr;
    const int rc = Get_PtrBoardInstance_Tarn(handle, &entry);
    if (rc < 0 || entry == nullptr) return Py_BuildValue("(iO)", rc, Py_None);
    return Py_BuildValue("(iN)", rc, SWIG_NewPointerObj(entry, SWIGTYPE_p_INSTANCE_VHLTARN, 0));
}

/* (rc, list of words) */
PyObject* py_PeekWORDBuffer_Tarn(int device_num, unsigned long offset, int numWordsToRead) {
    if (!vhlpy::InGlobalBlock(offset, numWordsToRead)) return Py_BuildValue("(iO)", ekernelbadparam, Py_None);
    WORD words[vhlpy::kGlobalBlockWords] = {};
    const int rc = PeekWORDBuffer_Tarn(device_num, offset, words, numWordsToRead);
    if (rc < 0) return Py_BuildValue("(iO)", rc, Py_None);
    PyObject* list = PyList_New(numWordsToRead);
    if (list == nullptr) return nullptr;
    for (int i = 0; i < numWordsToRead; ++i) {
        PyObject* word = PyLong_FromUnsignedLong(words[i]);
        if (word == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, word);
    }
    return Py_BuildValue("(iN)", rc, list);
}

/* (rc, value) whatever rc is */
PyObject* py_Init_Timers_Tarn(int device_num) {
    int handle = 0;
    const int rc = Init_Timers_Tarn(device_num, &handle);
    return vhlpy::StatusWith(rc, "i", handle);
}
PyObject* py_Get_Interrupt_Count_PTarn(int handle) {
    unsigned long count = 0;
    const int rc = Get_Interrupt_Count_PTarn(handle, &count);
    return vhlpy::StatusWith(rc, "I", static_cast<unsigned int>(count));
}
PyObject* py_ReadTimerValue_Tarn(int handle) {
    DWORD value = 0;
    const int rc = ReadTimerValue_Tarn(handle, &value);
    return vhlpy::StatusWith(rc, "K", static_cast<unsigned long long>(value));
}
PyObject* py_StopTimer_Tarn(int handle) {
    unsigned long value = 0;
    const int rc = StopTimer_Tarn(handle, &value);
    return vhlpy::StatusWith(rc, "K", static_cast<unsigned long long>(value));
}

/* (running, error condition) */
PyObject* py_IsTimerRunning_Tarn(int handle) {
    int errorcondition = 0;
    const BOOL running = IsTimerRunning_Tarn(handle, &errorcondition);
    return Py_BuildValue("(Ni)", vhlpy::Bool(running), errorcondition);
}

/* {"ret": rc, "offset": time offset} */
PyObject* py_StartTimer_Tarn(int handle, unsigned long microsecsToCount, int reload_flag, int interrupt_flag,
                             int globreset_flag) {
    int timeoffset = 0;
    const int rc = StartTimer_Tarn(handle, microsecsToCount, reload_flag, interrupt_flag, globreset_flag, &timeoffset);
    return Py_BuildValue("{s:i,s:i}", "ret", rc, "offset", timeoffset);
}

/* True or False */
PyObject* py_IsDMASupported_Tarn(int device_num) {
    return vhlpy::Bool(IsDMASupported_Tarn(device_num));
}
PyObject* py_IsRepetitiveDMASupported_Tarn(int device_num) {
    return vhlpy::Bool(IsRepetitiveDMASupported_Tarn(device_num));
}
PyObject* py_IsExpressCard_Tarn(unsigned short wBoardType) {
    return vhlpy::Bool(IsExpressCard_Tarn(wBoardType));
}
PyObject* py_IsPciExpress_Tarn(unsigned short wBoardType) {
    return vhlpy::Bool(IsPciExpress_Tarn(wBoardType));
}
PyObject* py_IsRimoFamilyDevice_Tarn(int device_num) {
    return vhlpy::Bool(IsRimoFamilyDevice_Tarn(device_num));
}

/* The library's status code */
int py_Release_Timers_Tarn(int handle) {
    return Release_Timers_Tarn(handle);
}
int py_InitializeInterrupt_PTarn(int handle) {
    return InitializeInterrupt_PTarn(handle);
}
int py_Wait_for_Interrupt_PTarn(int handle, unsigned int timeout) {
    return Wait_for_Interrupt_PTarn(handle, timeout);
}
int py_PokeWORD_Tarn(int device_num, unsigned long offset, unsigned short data) {
    return vhlpy::InGlobalBlock(offset, 1) ? PokeWORD_Tarn(device_num, offset, data) : ekernelbadparam;
}
int py_PokeWORDModule_Tarn(int device_num, int module_num, unsigned long offset, unsigned short data) {
    if (vhlpy::IsGlobalBlock(module_num) && !vhlpy::InGlobalBlock(offset, 1)) return ekernelbadparam;
    return PokeWORDModule_Tarn(device_num, module_num, offset, data);
}
/* -1 for anything but a list. Each element keeps its low 16 bits; an element
   that is not an integer raises TypeError and nothing is written. */
PyObject* py_PokeWORDBuffer_Tarn(int device_num, unsigned long offset, PyObject* list) {
    if (!PyList_Check(list)) return PyLong_FromLong(-1);
    const Py_ssize_t count = PyList_GET_SIZE(list);
    if (!vhlpy::InGlobalBlock(offset, count)) return PyLong_FromLong(ekernelbadparam);
    WORD words[vhlpy::kGlobalBlockWords] = {};
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!PyLong_Check(item)) {
            return PyErr_Format(PyExc_TypeError, "py_PokeWORDBuffer_Tarn: element %zd is not an integer", i);
        }
        words[i] = static_cast<WORD>(PyLong_AsUnsignedLongMask(item));
    }
    return PyLong_FromLong(PokeWORDBuffer_Tarn(device_num, offset, words, static_cast<int>(count)));
}

/* Console helpers */
int py_getch() {
    return _getch();
}
int py_kbhit() {
    return _kbhit();
}
int py_sleep(unsigned int milliseconds) {
    Sleep(milliseconds);
    return 0;
}
%}
