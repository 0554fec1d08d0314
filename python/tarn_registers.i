/* Register accessors of the carrier module, added to the structure classes
 * beside SWIG's member accessors: live reads (and one write) of the
 * registers through the object's pointer. The object itself is never None
 * (the common pointer rule refuses it); a timer-handle entry of a Rimo box
 * has no mapped register block, so its accessors raise ValueError instead
 * of reading through a null pointer. */

%{
namespace vhlpy {

// The entry's mapped register block, or null with ValueError set.
volatile t_globalRegsTarn* RegistersOf(const INSTANCE_VHLTARN* entry) {
    if (entry->globreg == nullptr) {
        PyErr_SetString(PyExc_ValueError, "the handle has no mapped register block (a Rimo box or a free handle)");
        return nullptr;
    }
    return entry->globreg;
}

}  // namespace vhlpy
%}

%extend t_globalRegsTarn {
    unsigned int get_CommOptions() {
        return $self->CommOptions;
    }
    void set_CommOptions(UINT value) {
        $self->CommOptions = value;
    }
}

%exception {
    $action
    if (PyErr_Occurred()) SWIG_fail;
}

%extend INSTANCE_VHLTARN {
    unsigned int get_CommOptions() {
        volatile t_globalRegsTarn* regs = vhlpy::RegistersOf($self);
        return regs ? regs->CommOptions : 0;
    }
    int get_TMprescale() {
        volatile t_globalRegsTarn* regs = vhlpy::RegistersOf($self);
        return regs ? regs->TMprescale : 0;
    }
    int get_TMpreload() {
        volatile t_globalRegsTarn* regs = vhlpy::RegistersOf($self);
        return regs ? regs->TMpreload : 0;
    }
}

%exception;

%extend t_INSTANCE_EXTENDED_VHLRIMOINFO {
    unsigned int get_CommOptions() {
        return $self->CommOptions;
    }
}

%extend t_INSTANCE_VHLRIMOINFO {
    unsigned int get_CommOptions() {
        return $self->extendedRimoInfo.CommOptions;
    }
}
