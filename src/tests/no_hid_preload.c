/* Stands in for a HID library that finds no HID subsystem on the machine. */
#include <stddef.h>
#include <wchar.h>

int hid_init(void) {
    return -1;
}

const wchar_t* hid_error(void* device) {
    (void)device;
    return L"no HID subsystem";
}
