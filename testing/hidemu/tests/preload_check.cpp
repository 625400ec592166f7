// Runs over the real hidapi library with libhidemu_preload.so preloaded and the scenario
// ping_scenario.json: every call must reach the emulated devices.

#include <hidapi/hidapi.h>

#include <array>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Counts failed checks instead of stopping at the first one, so every check runs and main turns
// any failure into exit status 1.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "preload check failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    check(hid_init() == 0, "hid_init");

    // A product id of 0 makes hid_enumerate match every product of vendor 0x5D3E, so the count
    // covers all emulated devices of that vendor.
    hid_device_info* list = hid_enumerate(0x5D3E, 0);
    int count = 0;
    for (hid_device_info* d = list; d != nullptr; d = d->next)
        ++count;
    check(count == 2, "two devices enumerated");
    // The null tests on list and serial_number come first, so an empty enumeration fails the check
    // without dereferencing null.
    check(list != nullptr && std::string(list->path) == "/dev/hidraw7" &&
              list->product_id == 0xFE07 && list->interface_number == 1 &&
              list->serial_number != nullptr && std::wcscmp(list->serial_number, L"SN-7") == 0,
          "the first record");
    hid_free_enumeration(list);

    hid_device* h = hid_open(0x5D3E, 0xFE07, L"SN-7");
    check(h != nullptr, "open by ids and serial number");
    if (h != nullptr) {
        std::array<wchar_t, 32> product{};
        check(hid_get_product_string(h, product.data(), product.size()) == 0 &&
                  std::wcscmp(product.data(), L"Quillon") == 0,
              "product string");
        // Byte 0 is the hidapi report number (0 here) and byte 1 the request id 3; hid_write
        // counts the report-number byte, so a full write returns 65.
        std::array<unsigned char, 65> ping{};
        ping[1] = 3;
        check(hid_write(h, ping.data(), ping.size()) == 65, "write the ping");
        std::array<unsigned char, 64> reply{};
        // Pre-filling with 0xAA makes sure the zeros checked below were written by the device and
        // not left from initialization.
        reply.fill(0xAA);
        check(hid_read_timeout(h, reply.data(), reply.size(), 1000) == 64, "read the reply");
        // The ping reply is id 3, a zero length in bytes 1 and 2, and zero padding through byte
        // 63.
        check(reply[0] == 3 && reply[1] == 0 && reply[2] == 0 && reply[63] == 0, "ping reply");
        hid_close(h);
    }

    hid_device* silent = hid_open_path("/dev/hidraw8");
    check(silent != nullptr, "open by path");
    if (silent != nullptr) {
        std::array<unsigned char, 65> ping{};
        ping[1] = 3;
        check(hid_write(silent, ping.data(), ping.size()) == 65, "write to the silent device");
        std::array<unsigned char, 64> reply{};
        // A return of 0 means no report arrived within the 20 ms bound, which is the answer
        // expected from the device on /dev/hidraw8.
        check(hid_read_timeout(silent, reply.data(), reply.size(), 20) == 0, "no answer");
        hid_close(silent);
    }
    check(hid_exit() == 0, "hid_exit");

    std::printf("hidemu preload check: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
