# The discrete demonstration programs end to end: against the library's
# simulated module, against an emulated box whose discrete modules the
# options describe, without a box, and with a refused command line.
set(DSC_READ_ONLY ${PROJECT_SOURCE_DIR}/tests/support/read-only-cwd.sh)
set(DSC_BOX_IDENTITY --serial 42 --mac 00:11:22:33:44:55 --ip 127.0.0.1)
# Output 5 of the discrete module at position 1 looped back to its inputs 6 to 9.
set(DSC_LOOPED --module 1:discrete --wire-discrete 1.5:1.6 --wire-discrete 1.5:1.7 --wire-discrete 1.5:1.8
    --wire-discrete 1.5:1.9)

# Usage text on "?", and too few arguments, of the programs with a command line.
foreach(row "dscdisable|dscdisable  device module thresh debounceval|1 1 0"
            "dscwave|dscwave  device module outDisc loTicksVal hiTicksVal ticksClockVal inDisc|1 1 5 10 10 1"
            "dscinfo|dscinfo  device module|1"
            "dscirig|dscirig  device module|1")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 program)
  list(GET row 1 usage)
  list(GET row 2 short)
  separate_arguments(short)
  vhl_program_run(${program}_prints_its_usage_for_a_question_mark
    CHECKS --match "^${usage}$" --lacks "Init_Module_DISCR"
    COMMAND $<TARGET_FILE:${program}> ?)
  vhl_program_run(${program}_wants_more_arguments
    CHECKS --match "^Not enough arguments$" --lacks "Init_Module_DISCR"
    COMMAND $<TARGET_FILE:${program}> ${short})
  # Device 1 is neither listed in the registry nor a local board.
  vhl_program_run(${program}_exits_1_when_the_module_cannot_be_opened
    CHECKS --exit 1 --match "Init_Module_DISCR Failure[.:] Cannot open kernel device[;] check VhlConfig settings \\[eopenkernel\\]"
    COMMAND $<TARGET_FILE:${program}> 1 1 0 0 5 1 6)
endforeach()
vhl_program_run(dscpair_exits_1_when_the_module_cannot_be_opened
  CHECKS --exit 1 --has "Init_Module_DISCR Failure. Cannot open kernel device"
  COMMAND sh -c "printf '1\\n0\\n' | \"$0\"" $<TARGET_FILE:dscpair>)
vhl_program_run(dscpair_ends_with_an_error_at_the_end_of_input
  CHECKS --exit 1 --has "End of input." --lacks "Init_Module_DISCR"
  COMMAND sh -c "printf '1\\nx\\n' | \"$0\"" $<TARGET_FILE:dscpair>)

# Interrupts with disabled channels.
vhl_program_run(dscdisable_on_the_simulated_module
  CHECKS --has "This module does not support disabling channels." --has "Exiting demo with status 0"
  COMMAND $<TARGET_FILE:dscdisable> 65535 0 0 0)
vhl_program_run_with_box(dscdisable_counts_pending_bits_of_enabled_inputs_only BOX ${DSC_LOOPED} --discrete-features 1:0x20
  CHECKS --has "Running the module with all four input channels enabled"
         --has "Number of pending interrupt bits: 400 (spanning 100 interrupts)"
         --match "^Running the module again[;] this time with two input channels disabled$"
         --has "Number of pending interrupt bits: 200 (spanning 100 interrupts)"
         --match "^Running the module one last time[;] this time with one of the disabled channels re-enabled$"
         --has "Number of pending interrupt bits: 300 (spanning 100 interrupts)"
         --has "Exiting demo with status 0" --lacks "Error in Wait_For_Interrupt_DISCR"
  COMMAND $<TARGET_FILE:dscdisable> 1 1 0 0)
vhl_program_run(dscdisable_refuses_a_threshold_it_cannot_ask_again_for
  CHECKS --exit 1 --match "^dscdisable  device module thresh debounceval$" --lacks "Init_Module_DISCR"
  COMMAND $<TARGET_FILE:dscdisable> 1 1 2 0)
vhl_program_run_with_box(dscdisable_ends_with_an_error_at_the_end_of_input BOX ${DSC_LOOPED} --discrete-features 1:0x20
  CHECKS --exit 1 --has "Choose the Voltage Threshold (0=TTL, 1=AV) for Input discretes: "
         --has "End of input." --has "Exiting demo with status 1"
  COMMAND sh -c "printf '1\\n1\\n' | \"$0\"" $<TARGET_FILE:dscdisable>)

# Waveform.
vhl_program_run(dscwave_on_the_simulated_module
  CHECKS --has "This module does not support the transmit waveform feature." --has "Exiting the demo..."
  COMMAND $<TARGET_FILE:dscwave> 65535 0 5 3 2 0 6)
vhl_program_run_with_box(dscwave_lists_the_edges_of_the_square_wave
  BOX --module 1:discrete --discrete-features 1:0x3F --wire-discrete 1.5:1.6
  CHECKS --match "^  LowTicks = 10[;]  HiTicks = 10[;]  Clock = milliSeconds$"
         --match "^   1\\) data=0x0060  --1--  timetag=0x[0-9A-F]{8}  \\(\\+ *[0-9]+ ms\\)$"
         --has "   2) data=0x0000  --0--  timetag=0x" --has "(+10000 ms)"
         --match "^FIFO is empty after (19|20|21) entries\\.$"
  COMMAND $<TARGET_FILE:dscwave> 1 1 5 10 10 1 6)
vhl_program_run_with_box(dscwave_asks_again_for_an_input_channel_equal_to_the_output
  BOX --module 1:discrete --discrete-features 1:0x3F --wire-discrete 1.5:1.6
  CHECKS --match "^  LowTicks = 1[;]  HiTicks = 10[;]  Clock = milliSeconds$"
         --has "Input and output discretes must be different. Try again."
         --has "Configuring channel 6 as the input discrete" --match "^FIFO is empty after [0-9]+ entries\\.$"
  COMMAND sh -c "printf '1\\n1\\n5\\n0\\n10\\n1\\n5\\n6\\n' | \"$0\"" $<TARGET_FILE:dscwave>)
foreach(row "equal channels|1 1 5 10 10 1 5" "a channel past the FIFO word|1 1 5 10 10 1 32")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 what)
  list(GET row 1 args)
  separate_arguments(args)
  string(REPLACE " " "_" what "${what}")
  vhl_program_run(dscwave_refuses_${what}
    CHECKS --exit 1 --match "^dscwave  device module outDisc" --lacks "Init_Module_DISCR"
    COMMAND $<TARGET_FILE:dscwave> ${args})
endforeach()

# IRIG time.
vhl_program_run_with_box(dscirig_shows_the_time_twenty_times_on_the_command_line
  BOX ${DSC_BOX_IDENTITY} --module 1:discrete --discrete-features 1:0x3F --discrete-irig 1:present
  CHECKS --has "Rimo MAC: 00:11:22:33:44:55  IP: 127.0.0.1  Serial: 42" --has "Module type: JmdDiscrete"
         --has "IRIG Signal is present" --match "^(Get_ModuleIrigTime_DISCR is: [^G]+){20}$"
  COMMAND $<TARGET_FILE:dscirig> 1 1)

# Module information and the board report.
vhl_program_run_with_box(dscinfo_describes_a_module_of_no_fixed_mode_on_a_box
  BOX ${DSC_BOX_IDENTITY} --module 1:discrete --discrete-features 1:0x3F --discrete-fixed 1:1222
      --discrete-irig 1:frozen
  CHECKS --has "Board Type: 0x5508 [VHL-RIMO2]" --has "Rimo Serial Number:       42"
         --has "IP  Address:              127.0.0.1" --has "MAC Address:              00:11:22:33:44:55"
         --has "Fixed-config mode: unknown (0x63)" --has "Channel  1: OUTDISCRETE_FIXED (5)"
         --has "Channel  4: INDISCRETE (0)" --has "Get_Module_Features_DISCR = 0x003F:"
         --has "  Disabling Channels         : YES"
         --has "  WARNING: IRIG timetags are not advancing — check IRIG cable and carrier board support."
  COMMAND $<TARGET_FILE:dscinfo> 1 1)
vhl_program_run_with_box(dscreport_writes_its_report_and_opens_it_in_the_pager
  BOX --module 1:discrete --discrete-hmd-id 1:8
  CHECKS --match "^dscreportete_[ 0-9][0-9][A-Z][a-z]{2}[0-9]{4}-[0-9]{6}\\.txt$"
         --has "Device number is: 1" --has "Module 0 is of type: No module present"
         --has "Module 1 is of type: HmdDiscrete   (modType 0x0D, Family Hmd, 16-bit Access)"
         --has "Module 1 is a Discrete family module ..." --has "  Init_Module_DISCR PASSED"
         --has "  Channels: 10   validChannelMask: 0x003FF"
         --match "^less dscreportete_[ 0-9][0-9][A-Z][a-z]{2}[0-9]{4}-[0-9]{6}\\.txt$"
  COMMAND ${VHL_STUBS} sh -c "printf '1\\n' | VHL_STANDIN_LOG=pager.log \"$0\" && echo && ls && cat dscreportete_*.txt pager.log"
          $<TARGET_FILE:dscreport>)
vhl_program_run(dscreport_exits_1_in_a_read_only_directory
  CHECKS --exit 1 --match "^ERROR: Cannot open output file 'dscreportete_[ 0-9][0-9][A-Z][a-z]{2}[0-9]{4}-[0-9]{6}\\.txt'$"
  COMMAND sh ${DSC_READ_ONLY} $<TARGET_FILE:dscreport>)

# Keys on a terminal, SIGINT, and the box's message log.
vhl_test(test_discrete_demos SOURCES test_discrete_demos.cpp LIBS vhlboxemu
         PROGRAMS BOXEMU=vhl-boxemu DSCPAIR=dscpair DSCIRIG=dscirig)
target_compile_definitions(test_discrete_demos PRIVATE WITH_BOX="${VHL_WITH_BOX}")

# The emulated box refuses settings it cannot play, with its usage text.
foreach(bad "--discrete-fixed|1:0124" "--discrete-fixed|1:0000000000000000000000000" "--discrete-drive|4:1"
            "--discrete-irig|1:maybe" "--discrete-hwrev|1:0x10000" "--mac|00:11:22:33:44" "--mac|00:11:22:33:44:1FF"
            "--ip|127.0.0.256" "--ip|127.0.0.1.1" "--serial|-1" "--silence-after|-1" "--silence-after|4294967296"
            "--silence-after|2x")
  string(REPLACE "|" ";" bad "${bad}")
  list(GET bad 0 option)
  list(GET bad 1 value)
  string(MAKE_C_IDENTIFIER "${option}_${value}" name)
  vhl_program_run(boxemu_refuses${name}
    CHECKS --exit 2 --has "usage: vhl-boxemu" --lacks "vhl-boxemu: data port"
    COMMAND $<TARGET_FILE:vhl-boxemu> ${option} ${value})
endforeach()
