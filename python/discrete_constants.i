/* The constants of the discrete module: the channel, trigger, waveform,
 * fixed-mode, feature and mask values the library takes, then the status
 * names. The status names are the module's own table, which scripts written
 * for the module compare with: they are not the codes the library returns
 * (only Successful_Completion_Vhl and edisFIFOempty agree), and the functions
 * hand the library's codes back unchanged. */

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
    {"Successful_Completion_Vhl", 0}, {"einval", -500}, {"sim_no_mem", -501}, {"edisFIFOempty", -502},
    {"enoid", -503}, {"etimeoutreset", -504}, {"ewrngmodule", -505}, {"enomodule", -506}, {"ebadhandle", -507},
    {"eboardtoomany", -508}, {"efeature_not_supported_DISCR", -509}, {"emodnum", -510}, {"ebaddisnum", -511},
    {"estarted", -512}, {"edesig", -513}, {"estopped", -514}, {"eNoIrigModeSet_DISCR", -515},
    {"eIrigTimetagSet_DISCR", -516}, {"eDisableChannelNotSupported", -517}, {"eChannelDisabled", -518},
    {"eFixedModeDiscrDirection", -519}, {"eExternalTrigNotSupported", -520}, {"ekerneltimeout", -218},
};

}  // namespace vhlpy
%}

%init %{
    vhlpy::AddConstants(d, vhlpy::kDiscreteConstants);
%}
