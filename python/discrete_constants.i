/* The constants of the discrete module: the channel, trigger, waveform,
 * fixed-mode, feature and mask values the library takes, then the status
 * names. The status names carry the codes the library really returns, so a
 * result compares equal to the constant of its name. */

%{
namespace vhlpy {

const IntConstant kDiscreteConstants[] = {
    VHL_C(INDISCRETE), VHL_C(OUTDISCRETE), VHL_C(OFFDISCRETE), VHL_C(INDISCRETE_FIXED), VHL_C(OUTDISCRETE_FIXED),
    VHL_C(OFFDISCRETE_FIXED),
    VHL_C(CONFIG_THRESH_TTL), VHL_C(CONFIG_THRESH_AVIONICS),
    VHL_C(CONFIG_DEBOUNCE_DISABLE), VHL_C(CONFIG_DEBOUNCE_ENABLE),
    VHL_C(TRIG_OFF), VHL_C(TRIG_RISING), VHL_C(TRIG_FALLING), VHL_C(TRIG_CHANGE),
    VHL_C(DEST_NONE), VHL_C(DEST_INTERRUPT), VHL_C(DEST_EXT_TRIG),
    VHL_C(WAVEFORM_CLK_MICROSEC), VHL_C(WAVEFORM_CLK_MILLISEC),
    VHL_C(CONFIG_WAVEFORM_ENABLE), VHL_C(CONFIG_WAVEFORM_DISABLE),
    VHL_C(FIXEDMODE_CONFIG_I0), VHL_C(FIXEDMODE_CONFIG_I1), VHL_C(FIXEDMODE_CONFIG_I2), VHL_C(FIXEDMODE_CONFIG_I3),
    VHL_C(FIXEDMODE_CONFIG_I4),
    VHL_C(FEATURE_TIMETAG3A_BIT), VHL_C(FEATURE_EXTERNAL_TRIGGER_BIT), VHL_C(FEATURE_IRIGB_TTAG_BIT),
    VHL_C(FEATURE_WAVEFORM_BIT), VHL_C(FEATURE_FIXED_MODE_BIT), VHL_C(FEATURE_DISABLED_DISCRETES_BIT),
    VHL_C(ENABLE), VHL_C(DISABLE),
    VHL_C(DISCR0_BIT), VHL_C(DISCR1_BIT), VHL_C(DISCR2_BIT), VHL_C(DISCR3_BIT), VHL_C(DISCR4_BIT),
    VHL_C(DISCR5_BIT), VHL_C(DISCR6_BIT), VHL_C(DISCR7_BIT), VHL_C(DISCR8_BIT), VHL_C(DISCR9_BIT),
    // Status names
    {"Successful_Completion_Vhl", 0}, VHL_C(einval), VHL_C(sim_no_mem), VHL_C(edisFIFOempty), VHL_C(enoid),
    VHL_C(etimeoutreset), VHL_C(ewrngmodule), VHL_C(enomodule), VHL_C(ebadhandle), VHL_C(eboardtoomany),
    VHL_C(efeature_not_supported_DISCR), VHL_C(emodnum), VHL_C(ebaddisnum), VHL_C(estarted), VHL_C(edesig),
    VHL_C(estopped), VHL_C(eNoIrigModeSet_DISCR), VHL_C(eIrigTimetagSet_DISCR), VHL_C(eDisableChannelNotSupported),
    VHL_C(eChannelDisabled), VHL_C(eFixedModeDiscrDirection), VHL_C(eExternalTrigNotSupported),
    VHL_C(ekerneltimeout),
};

}  // namespace vhlpy
%}

%init %{
    vhlpy::AddConstants(d, vhlpy::kDiscreteConstants);
%}
