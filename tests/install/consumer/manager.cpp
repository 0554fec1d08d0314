// A user's C++ program that manages a box: it builds against the installed
// box-management header alone and asks an unconnected object its link.
#include <RimoInterface.h>

#include <cstdio>

int main() {
    CRIMOInterface box;
    ConnectionType type = CONNECT_TYPE_NONE;
    const int status = box.GetThisConnectionType_Rimo(&type);
    std::printf("unconnected: status %d, connection type %d\n", status, static_cast<int>(type));
    return 0;
}
