/* The constants of the carrier module, in the order of the library headers:
 * every value is taken from the header that defines it. The values the
 * libraries do not define themselves (module and size names, operating-system
 * and bank kinds of the other platform's interface, codes of its dispatcher
 * and wrapper libraries) are given here; nothing in this system uses them. */

%{
namespace vhlpy {

// Names kept from the other platform's interface.
enum : long long {
    MODULE_0 = 0, MODULE_1, MODULE_2, MODULE_3, MODULE_4, MODULE_5, MODULE_6, MODULE_7,
    MAX_BYTES_IN_DMA_ACCESS = 4096,
    MODULE_TYPES = 64,
    OPT_CLEAR_STS = 1,
    VHL_BUFFER_SIZE = 256,
    VHL_BUFFER_SIZE_LARGE = 2048,
    MAX_REGISTRY_DEVICES = 16,
    VHL_OS_UNDEFINED = 0, VHL_OS_WIN9X, VHL_OS_WINNT4, VHL_OS_WIN2000,
    VHL_BANK_DUALPORTRAM = 0, VHL_BANK_CONTROL, VHL_BANK_ATTRIB, VHL_BANK_DUALPORTRAM2,
    VHL_UNDEFINED_BUS = 32, VHL_PCI_BUS, VHL_PCMCIA_BUS, VHL_ISA_BUS,
    MAX_DEVICE_RW = 256,
    edispatchertargetDLLmissing = -1200, edispatchertargetDLLincorrect = -1201,
    edispatcherbaddispatchhandle = -1202, edispatchercantfindfunction = -1203, edispatchbadDLLName = -1204,
    edispatchbadIniFileSection = -1205, edispatcherbadchannelhandle = -1206, edispatchercantfindfunction1 = -1207,
    edispatchertargetDLLincorrect0 = -1210, edispatchertargetDLLincorrect1 = -1211,
    edispatchertargetDLLincorrect2 = -1212, edispatchertargetDLLincorrect3 = -1213,
    edispatchertargetDLLincorrect4 = -1214, edispatchertargetDLLincorrect5 = -1215,
    edispatchertargetDLLincorrect6 = -1216, edispatchertargetDLLincorrect7 = -1217,
    edispatchertargetDLLincorrect8 = -1218,
    edispatcherbaddispatchhandle1 = -1221, edispatcherbaddispatchhandle2 = -1222,
    eborlandwrappertargetDLLmissing = -1300, eborlandwrappertargetDLLincorrect = -1301,
    eborlandwrapperbaddispatchhandle = -1302, eborlandwrappercantfindfunction = -1303,
    eborlandwrapperBadDLLName = -1304, eborlandWrapperBadIniFileSection = -1305,
    eborlandwrapperbadchannelhandle = -1306,
    eborlandwrappertargetDLLincorrect0 = -1310, eborlandwrappertargetDLLincorrect1 = -1311,
    eborlandwrappertargetDLLincorrect2 = -1312, eborlandwrappertargetDLLincorrect3 = -1313,
    eborlandwrappertargetDLLincorrect4 = -1314, eborlandwrappertargetDLLincorrect5 = -1315,
    eborlandwrappertargetDLLincorrect6 = -1316, eborlandwrappertargetDLLincorrect7 = -1317,
    eborlandwrappertargetDLLincorrect8 = -1318,
    eborlandwrapperbaddispatchhandle1 = -1321, eborlandwrapperbaddispatchhandle2 = -1322,
};

const IntConstant kTarnConstants[] = {
    // Board count, clock source, IRIG-B receiver commands, timer options, generator bits
    VHL_C(NUMBOARDS), VHL_C(VHLTARN_INTERNAL_CLOCK), VHL_C(VHLTARN_EXTERNAL_CLOCK), VHL_C(IRIG_TIME_AND_RESET),
    VHL_C(IRIG_TIME), VHL_C(IRIG_TIME_AVAIL), VHL_C(IRIG_TIME_CONTINUOUS_P104P009_AND_RESET),
    VHL_C(IRIG_TIME_CONTINUOUS_P104P009), VHL_C(TIMER_RELOAD), VHL_C(TIMER_NO_RELOAD), VHL_C(TIMER_INTERRUPT),
    VHL_C(TIMER_NO_INTERRUPT), VHL_C(TIMER_GLOBRESET), VHL_C(TIMER_NO_GLOBRESET),
    VHL_C(IRIG_GENERATOR_PRESENT_BIT), VHL_C(IRIG_GENERATOR_RUNNING_BITS),
    // Module numbers
    VHL_C(MODULE_0), VHL_C(MODULE_1), VHL_C(MODULE_2), VHL_C(MODULE_3), VHL_C(MODULE_4), VHL_C(MODULE_5),
    VHL_C(MODULE_6), VHL_C(MODULE_7), VHL_C(VHLTARN_MODULE_TIMER), VHL_C(MAX_MODULES_ON_BOARD),
    VHL_C(GLOBALREG_BANK), VHL_C(MODULE_4_CODE),
    // Board signature and type masks
    VHL_C(VHLTARNPCI_BOARDIDMASK), VHL_C(VHLTARNPCI_BOARDSIGMASK), VHL_C(VHLTARNPCI_MODULEINFOMASK),
    VHL_C(VHLTARNPCI_MODULETYPEMASK), VHL_C(VHLTARNPCI_MODULETYPE_32BITACCESS_FLAG),
    VHL_C(VHL_PCIE_HI_NIBBLE_MASK), VHL_C(VHL_PCIE_BOARDSIGVALUE), VHL_C(MAX_BYTES_IN_DMA_ACCESS),
    VHL_C(MODULE_TYPES),
    // Module identification registers
    VHL_C(VHLMODID_REGADDR_NONE), VHL_C(VHLMODID_REGADDR_SER), VHL_C(VHLMODID_REGADDR_QRL),
    VHL_C(VHLMODID_REGADDR_ZEL), VHL_C(VHLMODID_REGADDR_H009), VHL_C(VHLMODID_REGADDR_QZ),
    VHL_C(VHLMODID_REGADDR_OSVI), VHL_C(VHLMODID_REGADDR_708), VHL_C(VHLMODID_REGADDR_DIO),
    VHL_C(VHLMODID_REGADDR_825CAN), VHL_C(VHLMODID_REGADDR_825CAN_FD), VHL_C(VHLMODID_REGADDR_ADDA),
    VHL_C(VHLMODID_REGADDR_MEM), VHL_C(VHLMODID_REGADDR_717), VHL_C(VHLMODID_REGADDR_AFDX),
    VHL_C(VHLMODID_REGADDR_OPT), VHL_C(VHLMODID_REGADDR_ETH),
    VHL_C(VHLMODID_FLAG_HMD),
    // Module time-tag registers
    VHL_C(VHLMODTTAG_REGADDR_NONE), VHL_C(VHLMODTTAG_REGADDR_MEM), VHL_C(VHLMODTTAG_REGADDR_SERIAL),
    VHL_C(VHLMODTTAG_REGADDR_SERIAL_PLUS), VHL_C(VHLMODTTAG_REGADDR_QRL), VHL_C(VHLMODTTAG_REGADDR_ZEL),
    VHL_C(VHLMODTTAG_REGADDR_QZ), VHL_C(VHLMODTTAG_REGADDR_OSVI), VHL_C(VHLMODTTAG_REGADDR_708),
    VHL_C(VHLMODTTAG_REGADDR_H009), VHL_C(VHLMODTTAG_REGADDR_DIO), VHL_C(VHLMODTTAG_REGADDR_825CAN),
    VHL_C(VHLMODTTAG_REGADDR_ADDA), VHL_C(VHLMODTTAG_REGADDR_JMDETHERNET), VHL_C(VHLMODTTAG_REGADDR_717),
    VHL_C(VHLMODTTAG_REGADDR_AFDX), VHL_C(VHLMODTTAG_REGADDR_ETH), VHL_C(VHLMODTTAG_REGADDR_OPT),
    // Module families
    VHL_C(VHLMODINFO_FAMILY_NONE), VHL_C(VHLMODINFO_FAMILY_JMD), VHL_C(VHLMODINFO_FAMILY_HMD),
    // Global register bits
    VHL_C(VHLTARNPCI_GLOBAL_TTAG_RESET), VHL_C(TM_STARTBITVAL), VHL_C(TM_STARTBIT), VHL_C(TM_RELOADBIT),
    VHL_C(TM_INTERRUPTBIT), VHL_C(TM_GLOBRESETBIT), VHL_C(FEATURE_REG_MODULE_INTERRUPT_COUNTERS),
    VHL_C(FEATURE_REG_REPETITIVE_DMA), VHL_C(BOARD_ID),
    // Rimo box programming values
    VHL_C(DOWNLOAD_NET_MODE), VHL_C(START), VHL_C(STOP), VHL_C(WAIT_FOR_CMD), VHL_C(RUNNING), VHL_C(OPT_CLEAR_STS),
    // Power-status bits
    VHL_C(POWERSTATUS_POWERPORT_HASCHARGER_FLAG),
    VHL_C(POWERSTATUS_POWERPORT_EXCEEDSSAFECHARGERCURRENT_FLAG), VHL_C(POWERSTATUS_POWERPORT_HASPCUSB_FLAG),
    VHL_C(POWERSTATUS_POWERPORT_EXCEEDSSAFEPCUSBCURRENT_FLAG), VHL_C(POWERSTATUS_POWERPORT_HASPOWER_FLAG),
    VHL_C(POWERSTATUS_POWERPORT_EXCEEDSSAFECURRENT_FLAG), VHL_C(POWERSTATUS_COMMPORT_HASPOWER_FLAG),
    VHL_C(POWERSTATUS_COMMPORT_EXCEEDSSAFECURRENT_FLAG), VHL_C(POWERSTATUS_COMMPORT_ENUMERATED_FLAG),
    VHL_C(POWERSTATUS_POWERPORT_ENUMERATED_FLAG), VHL_C(POWERSTATUS_POWERPORT_HASDEDICATEDCHARGER_FLAG),
    VHL_C(POWERSTATUS_COMMPORT_SUSPENDED_FLAG), VHL_C(POWERSTATUS_BATTERY_INSTALLED_FLAG),
    // Sizes and limits
    VHL_C(MODULEINFO_NAMESTR_SIZE), VHL_C(VHL_BUFFER_SIZE), VHL_C(VHL_BUFFER_SIZE_LARGE),
    VHL_C(MAX_REGISTRY_DEVICES), VHL_C(MAX_DEVICES), VHL_C(MAX_MODULES), VHL_C(MAX_BANKS),
    // Operating-system kinds
    VHL_C(VHL_OS_UNDEFINED), VHL_C(VHL_OS_WIN9X), VHL_C(VHL_OS_WINNT4), VHL_C(VHL_OS_WIN2000),
    // Kernel-driver request count (the request letter is a text, added apart)
    VHL_C(VHL_IOCTL_MAX),
    // Bank kinds
    VHL_C(VHL_BANK_DUALPORTRAM), VHL_C(VHL_BANK_CONTROL), VHL_C(VHL_BANK_ATTRIB), VHL_C(VHL_BANK_DUALPORTRAM2),
    // Board types
    VHL_C(VHL_BRDTYPE_429PCMCIA), VHL_C(VHL_BRDTYPE_1553PCMCIA), VHL_C(VHL_BRDTYPE_1553PCMCIAEP),
    VHL_C(VHL_BRDTYPE_1553PCMCIAQZ), VHL_C(VHL_BRDTYPE_1394PCI), VHL_C(VHLTARN_BRDTYPE_PCI),
    VHL_C(VHLTARN_BRDTYPE_CPCI), VHL_C(VHLTARN_BRDTYPE_QRL_PCI), VHL_C(VHLTARN_BRDTYPE_QRL_CPCI),
    VHL_C(VHLTARN_BRDTYPE_QRL_PMC), VHL_C(VHLTARN_BRDTYPE_429_PMC), VHL_C(VHLWEMB_BRDTYPE_PCI),
    VHL_C(VHLTARN_BRDTYPE_P104P), VHL_C(VHLTARN_BRDTYPE_PCIHC), VHL_C(VHLTARN_BRDTYPE_708_PMC),
    VHL_C(VHLTARN_BRDTYPE_1553QZ_PMC), VHL_C(VHLTARN_BRDTYPE_DISCR_PCI), VHL_C(VHL_BRDTYPE_MPCI),
    VHL_C(MINIPCI_BRDTYPE_429ZEL), VHL_C(VHL_BRDTYPE_RIMO), VHL_C(VHL_BRDTYPE_QELN),
    VHL_C(VHL_BRDTYPE_USB_INLINE), VHL_C(VHL_BRDTYPE_RIMO2), VHL_C(VHL_BRDTYPE_QELN2),
    VHL_C(VHLPALI_BRDTYPE_CPCI), VHL_C(VHLPALI_BRDTYPE_1553QZ_PMC), VHL_C(VHL_BRDTYPE_MGORL),
    VHL_C(VHL_BRDTYPE_GORL), VHL_C(VHL_BRDTYPE_1394PCIE), VHL_C(VHLTARN_BRDTYPE_PCIE),
    VHL_C(VHLPAK_BRDTYPE_1553QZ), VHL_C(VHLPAK_BRDTYPE_429ZEL), VHL_C(MINIPCIE_BRDTYPE_1553QZ),
    VHL_C(MINIPCIE_BRDTYPE_429ZEL), VHL_C(VHLPAK_BRDTYPE_429MPCIE), VHL_C(VHLWEMB_BRDTYPE_PCIE),
    VHL_C(VHLTARN_BRDTYPE_PCIEHC), VHL_C(VHLTARN_BRDTYPE_DISCR_PCIE), VHL_C(MINIPCIE_BRDTYPE_1553DQZ),
    VHL_C(VHLPAK_BRDTYPE_708MPCIE), VHL_C(VHLYORV_BRDTYPE_PCIE_VPX), VHL_C(VHLTARN_BRDTYPE_PCIE64),
    VHL_C(VHL_BRDTYPE_664PCIE), VHL_C(VHLPALI_BRDTYPE_PCIE), VHL_C(VHLPALI_BRDTYPE_PCIEHC),
    VHL_C(VHL_BRDTYPE_PALIP104E), VHL_C(VHLPALI_BRDTYPE_1553QZ_XMC), VHL_C(VHLPALI_BRDTYPE_CCXMC),
    VHL_C(VHLPALI_BRDTYPE_1553QZ_CCXMC), VHL_C(VHLPALI_BRDTYPE_PCIE_VPX),
    // Module types
    VHL_C(VHLTARN_MODTYPE_NOMOD), VHL_C(VHLTARN_MODTYPE_561), VHL_C(VHLTARN_MODTYPE_SERIAL),
    VHL_C(VHLTARN_MODTYPE_QRL), VHL_C(VHLTARN_MODTYPE_ZEL), VHL_C(VHLTARN_MODTYPE_QZ),
    VHL_C(VHLTARN_MODTYPE_OSVI), VHL_C(VHLTARN_MODTYPE_708), VHL_C(VHLTARN_MODTYPE_825CAN),
    VHL_C(VHLTARN_MODTYPE_H009), VHL_C(VHLTARN_MODTYPE_ADDA), VHL_C(VHLTARN_MODTYPE_CAN),
    VHL_C(VHLTARN_MODTYPE_DIO), VHL_C(VHLTARN_MODTYPE_JMDETHERNET), VHL_C(VHLTARN_MODTYPE_MEM),
    VHL_C(VHLTARN_MODTYPE_SERIAL_PLUS), VHL_C(VHLTARN_MODTYPE_717), VHL_C(VHLTARN_MODTYPE_AFDX_TX),
    VHL_C(VHLTARN_MODTYPE_ETHERNET), VHL_C(VHLTARN_MODTYPE_AFDX_RX), VHL_C(VHLTARN_MODTYPE_NONE),
    VHL_C(VHLPALI_MODTYPE_QRL), VHL_C(VHLPALI_MODTYPE_ZEL), VHL_C(VHLPALI_MODTYPE_QZ),
    VHL_C(VHLPALI_MODTYPE_OSVI), VHL_C(VHLPALI_MODTYPE_708), VHL_C(VHLTARN_MODTYPE_CAN825),
    VHL_C(VHLPALI_MODTYPE_CAN825), VHL_C(VHLPALI_MODTYPE_H009), VHL_C(VHLPALI_MODTYPE_ADDA),
    VHL_C(VHLPALI_MODTYPE_CAN_FD), VHL_C(VHLPALI_MODTYPE_DIO), VHL_C(VHLPALI_MODTYPE_MEM),
    VHL_C(VHLPALI_MODTYPE_SERIAL), VHL_C(VHLPALI_MODTYPE_OPT), VHL_C(VHLPALI_MODTYPE_717),
    VHL_C(VHLPALI_MODTYPE_664_TX), VHL_C(VHLPALI_MODTYPE_664_RX), VHL_C(VHLPALI_MODTYPE_ETH_1),
    VHL_C(VHLPALI_MODTYPE_ETH_2),
    // Bus kinds
    VHL_C(VHL_UNDEFINED_BUS), VHL_C(VHL_PCI_BUS), VHL_C(VHL_PCMCIA_BUS), VHL_C(VHL_ISA_BUS), VHL_C(MAX_DEVICE_RW),
    // Carrier error codes
    VHL_C(eopenkernel), VHL_C(ekernelcantmap), VHL_C(ereleventhandle), VHL_C(egetintcount),
    VHL_C(egetchintcount), VHL_C(egetintchannels), VHL_C(ewriteiobyte), VHL_C(ereadiobyte),
    VHL_C(egeteventhand1), VHL_C(egeteventhand2), VHL_C(eopenscmant), VHL_C(eopenservicet),
    VHL_C(estartservice), VHL_C(eopenscmanp), VHL_C(eopenservicep), VHL_C(econtrolservice), VHL_C(eunmapmem),
    VHL_C(egetirq), VHL_C(eallocresources), VHL_C(egetramsize), VHL_C(ekernelwriteattrib),
    VHL_C(ekernelreadattrib), VHL_C(ekernelgatehouse), VHL_C(ekernelOscheck), VHL_C(ekernelgatehouseload),
    VHL_C(ekerneliswin2000compatible), VHL_C(ekernelbankramsize), VHL_C(ekernelgetcardtype), VHL_C(emodnum),
    VHL_C(regnotset), VHL_C(ekernelbankphysaddr), VHL_C(ekernelclosedevice), VHL_C(ekerneldevicenotopen),
    VHL_C(ekernelinitmodule), VHL_C(ekernelbadparam), VHL_C(ekernelbadpointer), VHL_C(ekerneltimeout),
    VHL_C(ekernelnotwin2000),
    VHL_C(erequestnotification), VHL_C(ekernelnotTarncard), VHL_C(enotimersirig), VHL_C(evmic_vmeInit),
    VHL_C(evmic_lock16window), VHL_C(evmic_get16windowadr), VHL_C(evmic_lockmemwindow),
    VHL_C(evmic_getmemwindowadr), VHL_C(evmic_unlockwindow), VHL_C(evmic_freewindowadr), VHL_C(eviclosedev),
    VHL_C(evicloserm), VHL_C(eopendefaultrm), VHL_C(eviopen), VHL_C(evimapaddress), VHL_C(evicommand),
    VHL_C(einstallhandler), VHL_C(eenableevent), VHL_C(euninstallhandler), VHL_C(eclocksource),
    VHL_C(edevnum), VHL_C(einstr), VHL_C(eparmglobalreset), VHL_C(etimernotrunning), VHL_C(etimerrunning),
    VHL_C(eparmreload), VHL_C(eparminterrupt), VHL_C(ebaddevhandle), VHL_C(edevtoomany), VHL_C(einvalidOS),
    VHL_C(evmic_intnum), VHL_C(evmic_nointnumset), VHL_C(evmea16), VHL_C(evmea24), VHL_C(evmea32),
    VHL_C(epciglobTarnbadr), VHL_C(epcibadr), VHL_C(edevnotfound), VHL_C(edipnum), VHL_C(eboardtypenotfound),
    VHL_C(einterruptFunc), VHL_C(evbadr), VHL_C(efuncinvalid), VHL_C(enodnum), VHL_C(eirq),
    VHL_C(ekernelnot1394card), VHL_C(ebyteswapping), VHL_C(ebadrsrcnamepointer), VHL_C(einvalttagsource),
    VHL_C(enotforvhlpak), VHL_C(enotforrimo), VHL_C(eunsupportedfeature), VHL_C(eiriggeneratorrunning),
    VHL_C(enotremotedevice), VHL_C(enotgorldevice), VHL_C(enotnetdevice), VHL_C(enotusbdevice),
    VHL_C(ereadrimodevice), VHL_C(efunctnotforallrimodevnums), VHL_C(eNoZeroBit), VHL_C(eunrecognizedboard),
    VHL_C(edmareadfail), VHL_C(edmawritefail), VHL_C(edmanotsupported), VHL_C(eisdmasupported),
    VHL_C(einvaliddmaparam), VHL_C(ekernelwaitinterrupt), VHL_C(enotimplemented), VHL_C(ekernelwaitfailed),
    // Dispatcher error codes
    VHL_C(edispatchertargetDLLmissing), VHL_C(edispatchertargetDLLincorrect), VHL_C(edispatcherbaddispatchhandle),
    VHL_C(edispatchercantfindfunction), VHL_C(edispatchbadDLLName), VHL_C(edispatchbadIniFileSection),
    VHL_C(edispatcherbadchannelhandle), VHL_C(edispatchercantfindfunction1), VHL_C(edispatchertargetDLLincorrect0),
    VHL_C(edispatchertargetDLLincorrect1), VHL_C(edispatchertargetDLLincorrect2),
    VHL_C(edispatchertargetDLLincorrect3), VHL_C(edispatchertargetDLLincorrect4),
    VHL_C(edispatchertargetDLLincorrect5), VHL_C(edispatchertargetDLLincorrect6),
    VHL_C(edispatchertargetDLLincorrect7), VHL_C(edispatchertargetDLLincorrect8),
    VHL_C(edispatcherbaddispatchhandle1), VHL_C(edispatcherbaddispatchhandle2),
    // Wrapper error codes
    VHL_C(eborlandwrappertargetDLLmissing), VHL_C(eborlandwrappertargetDLLincorrect),
    VHL_C(eborlandwrapperbaddispatchhandle), VHL_C(eborlandwrappercantfindfunction),
    VHL_C(eborlandwrapperBadDLLName), VHL_C(eborlandWrapperBadIniFileSection),
    VHL_C(eborlandwrapperbadchannelhandle), VHL_C(eborlandwrappertargetDLLincorrect0),
    VHL_C(eborlandwrappertargetDLLincorrect1), VHL_C(eborlandwrappertargetDLLincorrect2),
    VHL_C(eborlandwrappertargetDLLincorrect3), VHL_C(eborlandwrappertargetDLLincorrect4),
    VHL_C(eborlandwrappertargetDLLincorrect5), VHL_C(eborlandwrappertargetDLLincorrect6),
    VHL_C(eborlandwrappertargetDLLincorrect7), VHL_C(eborlandwrappertargetDLLincorrect8),
    VHL_C(eborlandwrapperbaddispatchhandle1), VHL_C(eborlandwrapperbaddispatchhandle2),
};

}  // namespace vhlpy
%}

%init %{
    vhlpy::AddConstants(d, vhlpy::kTarnConstants);
    {
        const char magic[] = {VHL_IOCTL_MAGIC, '\0'};
        PyObject* text = PyUnicode_FromString(magic);
        if (text != nullptr) {
            PyDict_SetItemString(d, "VHL_IOCTL_MAGIC", text);
            Py_DECREF(text);
        }
    }
%}
