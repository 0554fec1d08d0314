# vhl_uses_usb_shims(<target>)
#   Links both USB shims into <target>. The shims take iniOptions (and
#   librimousb2 also TimeStampFPrint and JustFPrint) from the program that
#   loads them; the shim targets carry the link options that make every
#   executable linking them, directly or through a static library, pull those
#   symbols in from the remote-access library and export them.
function(vhl_uses_usb_shims target)
  target_link_libraries(${target} PRIVATE rimousb2 rimousb3 host2dpr)
endfunction()
