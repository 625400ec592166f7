#pragma once

#include <cstdint>
#include <string_view>

namespace hid_iap::iap {

/// Command byte of an old-bootloader request; the names are the words of the error texts.
enum class IAPCommand : std::uint8_t {
    Program = 0x80,
    Erase = 0x81,
    Verify = 0x82,
    End = 0x83,
};

std::string_view name(IAPCommand command);

}  // namespace hid_iap::iap
