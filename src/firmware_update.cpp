#include "quillon_configurator/firmware_update.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <iterator>

#include "quillon/log.hpp"
#include "quillon/utf8.hpp"
#include "sorrel_studio_iap/parser.hpp"

namespace quillon_configurator {
namespace {

using sorrel_studio_iap::iap::FilePart;

/// The file's parts, or nothing when it is unreadable, not UTF-8, malformed or empty.
std::optional<std::vector<FilePart>> read_firmware(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    auto text = quillon::utf8::from_utf8(bytes);
    if (!text) return std::nullopt;
    auto parts = sorrel_studio_iap::parser::HexParser(*text).parse();
    if (!parts || parts->empty()) return std::nullopt;
    return std::move(*parts);
}

/// The payload of "progress-update": the number as its shortest 32-bit form reads, so the page
/// sees 22.5 or 12.857143 rather than the float's exact double. Both conversions ignore the
/// locale, which GTK takes from the environment (a decimal comma would cut the fraction off).
nlohmann::json percent(float value) {
    const std::string text = fmt::format("{}", value);
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

FileFilter firmware_filter() {
    return {"Firmware File", {"hex"}};
}

float write_progress(std::size_t i, std::size_t n) {
    return (static_cast<float>(i) + 1.0f) / static_cast<float>(n) * 90.0f;
}

float check_progress(std::size_t i, std::size_t n) {
    return 90.0f + (static_cast<float>(i) + 1.0f) / static_cast<float>(n) * 10.0f;
}

error::Result<bool> update_firmware(StudioClient& client, FirmwareUpdateUi& ui) {
    const auto path = ui.pick_file(firmware_filter());
    if (!path) {
        quillon::log::get(kUpdateLogTarget)->warn("未选择固件文件");
        return false;
    }
    const auto parts = read_firmware(*path);
    if (!parts) return std::unexpected(error::InvalidFirmware{});

    auto address = client.get_iap_address();
    if (!address) return std::unexpected(address.error());
    // The bootloader's own pages lie below its application address: a part there would
    // overwrite it, and a first part elsewhere is firmware built for another layout.
    if (parts->front().address != *address) return std::unexpected(error::InvalidFirmware{});
    for (const FilePart& part : *parts) {
        if (part.address < *address) return std::unexpected(error::InvalidFirmware{});
    }

    if (auto r = client.enter_iap_mode(); !r) return std::unexpected(r.error());
    if (auto r = ui.open_modal_progress(); !r) return std::unexpected(r.error());
    if (auto r = ui.disable_main_window(); !r) return std::unexpected(r.error());
    if (auto r = client.begin_download_usb(); !r) return std::unexpected(r.error());

    const std::size_t n = parts->size();
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = client.download_file_part((*parts)[i]); !r) return std::unexpected(r.error());
        if (auto r = ui.emit(kProgressUpdateEvent, percent(write_progress(i, n))); !r)
            return std::unexpected(r.error());
    }
    if (auto r = client.end_download_usb(); !r) return std::unexpected(r.error());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = client.crc_verify_part((*parts)[i]); !r) return std::unexpected(r.error());
        if (auto r = ui.emit(kProgressUpdateEvent, percent(check_progress(i, n))); !r)
            return std::unexpected(r.error());
    }
    if (auto r = client.jump_to_app(); !r) return std::unexpected(r.error());
    return true;
}

}  // namespace quillon_configurator
