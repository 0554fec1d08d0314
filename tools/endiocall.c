/* endiocall: sends the kernel driver's end-of-I/O request to carrier board 0.
   Uses only the C library. Exit status 255 when the device node cannot be
   opened, else 0, also when the driver refuses the request. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>

#define VHL_IOCTL_CALL_ENDIO _IO('E', 7)

int main(void) {
    char node[100];
    snprintf(node, sizeof node, "/dev/vhlcard%d", 0);
    int fd = open(node, O_RDWR);
    if (fd < 0) {
        printf("Could not open %s\n", node);
        return -1;
    }
    if (ioctl(fd, VHL_IOCTL_CALL_ENDIO) < 0) puts("VHL_IOCTL_CALL_ENDIO ioctl failed");
    return 0;
}
