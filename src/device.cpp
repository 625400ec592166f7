/*
 * Owns a hidapi device handle through a move-only wrapper and reports every failed hidapi call as
 * a Disconnect error. A device can be opened from an enumeration record, a path, or vendor and
 * product ids with an optional serial number. The file also converts hidapi's wide strings to
 * UTF-8 and back. DeviceInfoSerdi::from flattens an extended record into a serializable value.
 */
#include "quillon_configurator/device.hpp"

#include <array>
#include <utility>

namespace quillon_configurator::device {

using quillon::error::Disconnect;
using quillon::error::fail;
using quillon::error::Result;

// The self-move check stops the wrapper from closing the handle it keeps. The old handle is closed
// before the new one is taken, and exchange nulls other so its destructor won't close the same
// handle twice.
HidDevice& HidDevice::operator=(HidDevice&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) hid_close(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HidDevice::~HidDevice() {
    if (handle_ != nullptr) hid_close(handle_);
}

Result<HidDevice> HidDevice::open(const hid_device_info& info) {
    // A record without a path cannot be opened by path, so it is reported as Disconnect.
    if (info.path == nullptr) return fail(Disconnect{});
    return open_path(info.path);
}

Result<HidDevice> HidDevice::open_path(const std::string& path) {
    hid_device* h = hid_open_path(path.c_str());
    if (h == nullptr) return fail(Disconnect{});
    return HidDevice(h);
}

Result<HidDevice> HidDevice::open_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                         const std::optional<std::string>& serial) {
    std::wstring wide;
    // wide must outlive hid_open because c_str points into it; without a serial, nullptr is passed
    // so any device with these ids matches.
    if (serial) wide = widen(*serial);
    hid_device* h = hid_open(vendor_id, product_id, serial ? wide.c_str() : nullptr);
    if (h == nullptr) return fail(Disconnect{});
    return HidDevice(h);
}

Result<std::size_t> HidDevice::write(std::span<const std::uint8_t> report) {
    // Any negative count from hidapi becomes Disconnect; zero and positive counts are returned as
    // sizes.
    const int n = hid_write(handle_, report.data(), report.size());
    if (n < 0) return fail(Disconnect{});
    return static_cast<std::size_t>(n);
}

Result<std::size_t> HidDevice::read(std::span<std::uint8_t> buffer) {
    const int n = hid_read(handle_, buffer.data(), buffer.size());
    if (n < 0) return fail(Disconnect{});
    return static_cast<std::size_t>(n);
}

// A result of 0 means the timeout passed with no report; only a negative count fails.
Result<std::size_t> HidDevice::read_timeout(std::span<std::uint8_t> buffer,
                                            std::int32_t timeout_ms) {
    const int n = hid_read_timeout(handle_, buffer.data(), buffer.size(), timeout_ms);
    if (n < 0) return fail(Disconnect{});
    return static_cast<std::size_t>(n);
}

// Switches to non-blocking mode, reads 64-byte reports until none is pending, then restores
// blocking mode. A read error in the loop just ends it.
Result<void> HidDevice::clear_buffer() {
    if (hid_set_nonblocking(handle_, 1) != 0) return fail(Disconnect{});
    std::array<std::uint8_t, 64> buffer{};
    while (hid_read(handle_, buffer.data(), buffer.size()) > 0) {
    }
    if (hid_set_nonblocking(handle_, 0) != 0) return fail(Disconnect{});
    return {};
}

std::optional<std::string> HidDevice::serial_number() {
    std::array<wchar_t, 256> text{};
    // A non-zero hidapi result means no serial; the buffer holds up to 255 characters plus the
    // terminator.
    if (hid_get_serial_number_string(handle_, text.data(), text.size()) != 0) return {};
    return narrow(text.data());
}

// Without a hid record, only the name, version and serial are copied and the ids keep their
// defaults; the path is kept as raw bytes.
DeviceInfoSerdi DeviceInfoSerdi::from(const DeviceInfoExtened& info) {
    DeviceInfoSerdi out;
    if (info.hid != nullptr) {
        if (info.hid->path != nullptr) {
            const std::string path(info.hid->path);
            out.path.assign(path.begin(), path.end());
        }
        out.vendor_id = info.hid->vendor_id;
        out.product_id = info.hid->product_id;
        out.interface_number = info.hid->interface_number;
    }
    out.device_name = info.device_name;
    out.firmware_version = info.firmware_version;
    out.serial_number = info.serial_number;
    return out;
}

// Encodes each wchar_t as one code point in UTF-8; values above 0x10FFFF and surrogates become
// U+FFFD.
std::string narrow(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        auto c = static_cast<char32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte sets the sequence length: 0xF0 and above is four bytes, 0xE0 three, 0xC0 two,
// anything else one. A sequence cut short by the end of text appends U+FFFD and stops.
std::wstring widen(const std::string& text) {
    std::wstring out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        char32_t c = s[i];
        std::size_t len = 1;
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        if (i + len > n) {
            out += L'\uFFFD';
            break;
        }
        if (len == 1) {
            out += static_cast<wchar_t>(c);
        } else {
            // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four. Example: C3 A9 gives (0x03<<6)|0x29 = 0xE9.
            c &= (0xFFu >> (len + 1));
            for (std::size_t k = 1; k < len; ++k)
                c = (c << 6) | (s[i + k] & 0x3F);
            out += static_cast<wchar_t>(c);
        }
        i += len;
    }
    return out;
}

}  // namespace quillon_configurator::device
