// The parts of a vendor call that both stand-ins make alike: injected
// statuses, the device list and its entries, opening and closing by handle.
// Each stand-in passes its bridge and its own record and field sizes.
#ifndef VHL_SIM_STANDINCALLS_H
#define VHL_SIM_STANDINCALLS_H

#include "usb/UsbRegistry.h"

#include <algorithm>
#include <string>

namespace vhlsim::usb {

using ftdi::DWORD;
using ftdi::FT_HANDLE;

// The failing status a test put on the next call of this kind, or FT_OK.
FT_STATUS Injected(Bridge bridge, Call call);

// The status a test put on the next write, or FT_OK with the bytes the
// bridge takes of it (all of them unless a short write was asked for).
FT_STATUS WriteFault(Bridge bridge, size_t* accepted);

// The row's fields into those the caller gave (null: not wanted).
void FillEntry(const ListEntry& e, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId, char* serial,
               size_t serialSize, char* description, size_t descriptionSize, FT_HANDLE* handle);

FT_STATUS CountDevices(Bridge bridge, DWORD* count);
FT_STATUS DeviceDetail(Bridge bridge, DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId,
                       void* serial, size_t serialSize, void* description, size_t descriptionSize,
                       FT_HANDLE* handle);
FT_STATUS OpenDevice(Bridge bridge, void* text, DWORD flags, FT_HANDLE* handle);
// A failing close still lets go of the device, as unplugging would.
FT_STATUS CloseDevice(Bridge bridge, FT_HANDLE handle);

// Fills the caller's records from the list of the last count, at most *count of them.
template <typename Node>
FT_STATUS ListDevices(Bridge bridge, Node* nodes, DWORD* count) {
    if (FT_STATUS s = Injected(bridge, Call::GetDeviceInfoList)) return s;
    const std::vector<ListEntry> rows = Registry::instance().listed(bridge);
    const size_t n = std::min<size_t>(rows.size(), *count);
    for (size_t i = 0; i < n; ++i) {
        Node& node = nodes[i];
        node = Node{};
        FillEntry(rows[i], &node.Flags, &node.Type, &node.ID, &node.LocId, node.SerialNumber, sizeof node.SerialNumber,
                  node.Description, sizeof node.Description, &node.ftHandle);
    }
    *count = static_cast<DWORD>(n);
    return ftdi::FT_OK;
}

}  // namespace vhlsim::usb

#endif
