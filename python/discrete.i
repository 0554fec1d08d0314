/* The discrete extension module _discrete: wrappers of every function of the
 * discrete library (open and release, configuration, triggers, waveforms,
 * reads and writes, pending registers, FIFO, IRIG time, interrupts, peek and
 * poke, error texts), the IRIG time record, array classes, the
 * tuple-returning py_Get_DiscreteModule_Type_DISCR and the constants. */
%module discrete

%include "vhl_common.i"

%{
#include "vhldiscr.h"
%}

/* The instance table and the register block stay inside the library. */
%ignore t_INSTANCE_DISCR;
%ignore t_vhl_discr_reg;
%ignore carddiscr;

%include "discrete_text_buffers.i"

%include "vhldiscr.h"

%vhl_array_class(int, intArray);
%vhl_array_class(unsigned int, uintArray);
%vhl_array_class(unsigned short, usintArray);
%vhl_array_class(char, charArray);

%inline %{
/* (rc, discrete module type, carrier module type, larger-family flag,
   32-bit access flag), or (rc, None, None, None, None) after a negative code. */
PyObject* py_Get_DiscreteModule_Type_DISCR(WORD device_num, WORD module_num) {
    unsigned discrModType = 0;
    WORD vhlTarnModType = 0;
    BOOL hmdFlag = 0;
    BOOL is32bit = 0;
    const int rc = Get_DiscreteModule_Type_DISCR(device_num, module_num, &discrModType, &vhlTarnModType, &hmdFlag,
                                                 &is32bit);
    if (rc < 0) return Py_BuildValue("(iOOOO)", rc, Py_None, Py_None, Py_None, Py_None);
    return Py_BuildValue("(iIHNN)", rc, discrModType, vhlTarnModType, vhlpy::Bool(hmdFlag), vhlpy::Bool(is32bit));
}
%}

%include "discrete_constants.i"
