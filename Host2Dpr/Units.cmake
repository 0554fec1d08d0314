# Units of the remote-access library. Host2Dpr/CMakeLists.txt builds the
# library from them, and the fuzz build (fuzz/CMakeLists.txt) compiles the
# same list, so that a unit added here reaches both.
set(VHL_HOST2DPR_UNITS
  Bridge2DeviceRawMemory
  Bridge2DeviceRawMemory_Access
  Bridge2DeviceRawMemory_Interrupts
  Bridge2DeviceRawMemory_Open
  Host2Dpr
  DprMsgHeader
  FileNoFollow
  Host2Dpr_Error
  IniOptions
  LinuxNicHost2Dpr
  LinuxRegTools
  Logger
  MiscOddsEnds
  RimoInterface
  RimoTiming
  UsbBridgeChannel
  UsbFtd2xx
  UsbFtd3xx
  ini
)
