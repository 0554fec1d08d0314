#!/bin/sh
# Builds the interrupt and channel-sharing tests with ThreadSanitizer in their
# own build directory and runs them: waits, stops and releases from several
# threads, waits on one box taking turns, threads sharing one channel on
# every link, notification threads, the USB interrupt streams, the channel
# lock and the stress run over emulated boxes. Not part of the test run.
#   sh scripts/run-tsan.sh [build dir, default build-tsan]
set -e
. "$(dirname "$0")/common.sh"
vhl_require_packages

dir=${1:-"$VHL_TOP/build-tsan"}
cmake -S "$VHL_TOP" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVHL_SANITIZE_THREAD=ON >/dev/null
cmake --build "$dir" -j "$VHL_JOBS" --target test_remote_interrupts test_remote_wait_races test_udp_channel test_usb_channels test_engine

# A report fails the test; the kernel's address-space randomisation can be too
# wide for the sanitizer's memory layout, so the tests run without it.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
run=""
command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null && run="setarch $(uname -m) -R"
tests='RemoteInterrupts|RemoteWaitRaces|NotificationThread|Arinc708Interrupt'
tests="$tests|UdpChannel[.](InterruptArrives|WaitTimesOut|SpoiledInterrupt|TimingLogFollows)"
tests="$tests|UsbInterrupts|Usb2Interrupts|Usb3Interrupts|ChannelLockTest"
$run ctest --test-dir "$dir" -R "$tests" \
    --output-on-failure -j "$VHL_JOBS"
