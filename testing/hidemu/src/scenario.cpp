/*
 * Builds emulated devices from a JSON scenario. A registry maps responder kind names to factories;
 * it is preloaded with the built-in keypads, keyboards, bootloaders, a ping device and "none", and
 * extended through register_responder_kind. load_scenario handles each entry of "devices" in
 * order: it builds a DeviceSpec, creates the responder from the chosen kind, applies reply delays
 * and adds the device. Errors come out as invalid_argument naming the entry index.
 */
#include "hidemu/scenario.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "hidemu/bootloaders.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "hidemu/packet_device.hpp"

namespace hidemu {
namespace {

ResponderFactory keypad_kind(KeypadFamily family) {
    return [family](const nlohmann::json& entry) -> std::shared_ptr<Responder> {
        return keypad_from_json(family, entry);
    };
}

ResponderFactory keyboard_kind(KeyboardFamily family) {
    return [family](const nlohmann::json& entry) -> std::shared_ptr<Responder> {
        return keyboard_from_json(family, entry);
    };
}

// Factories are looked up and replaced under m; "none" yields a null responder, so its device gets
// none attached.
struct Kinds {
    std::mutex m;
    std::map<std::string, ResponderFactory> factories{
        {"none", [](const nlohmann::json&) { return std::shared_ptr<Responder>{}; }},
        {"ping",
         [](const nlohmann::json&) -> std::shared_ptr<Responder> { return make_ping_device(); }},
        {"keypad_4k", keypad_kind(KeypadFamily::FourKey)},
        {"keypad_3k", keypad_kind(KeypadFamily::SeV2)},
        {"keypad_21se", keypad_kind(KeypadFamily::SeV21)},
        {"old_bootloader",
         [](const nlohmann::json& e) -> std::shared_ptr<Responder> {
             return old_bootloader_from_json(e);
         }},
        {"studio_bootloader",
         [](const nlohmann::json& e) -> std::shared_ptr<Responder> {
             return studio_bootloader_from_json(e);
         }},
        {"tarn60", keyboard_kind(KeyboardFamily::Tarn60)},
        {"keypad_v3", keyboard_kind(KeyboardFamily::V3)},
    };
};

Kinds& kinds() {
    // Allocated once and never deleted, so the registry stays usable during static destruction.
    static auto* k = new Kinds;
    return *k;
}

[[noreturn]] void invalid(std::size_t index, const std::string& what) {
    throw std::invalid_argument("scenario device " + std::to_string(index) + ": " + what);
}

std::uint64_t number(const nlohmann::json& entry, const char* key, std::uint64_t max,
                     std::size_t index) {
    // A missing key gives 0; errors from json_number are rethrown with the entry index.
    if (!entry.contains(key)) return 0;
    try {
        return json_number(entry[key], key, max);
    } catch (const std::invalid_argument& e) {
        invalid(index, e.what());
    }
}

std::optional<std::string> text(const nlohmann::json& entry, const char* key, std::size_t index) {
    if (!entry.contains(key) || entry[key].is_null()) return std::nullopt;
    if (!entry[key].is_string()) invalid(index, std::string(key) + " must be a string");
    return entry[key].get<std::string>();
}

// "reply_delay_ms": {"<request id>": milliseconds, ...}, for the packet devices.
void delay_replies(const nlohmann::json& entry, const std::shared_ptr<Responder>& responder,
                   std::size_t index) {
    // Keys are request ids written as strings, so {"0x03": 250} delays every reply to id 3 by 250
    // ms. Ids above 255 and delays above an hour are rejected.
    if (!entry.contains("reply_delay_ms")) return;
    const nlohmann::json& delays = entry["reply_delay_ms"];
    if (!delays.is_object()) invalid(index, "reply_delay_ms must be an object");
    // Only packet devices can delay replies; kind "none" gives a null responder, so the cast fails
    // and the member is rejected.
    auto packet = std::dynamic_pointer_cast<PacketDevice>(responder);
    if (!packet) invalid(index, "reply_delay_ms needs a packet device");
    for (const auto& [id, ms] : delays.items()) {
        try {
            const auto request = json_number(id, "reply_delay_ms request id", 0xFF);
            const auto delay = json_number(ms, "reply_delay_ms", 3'600'000);
            packet->delay_replies(static_cast<std::uint8_t>(request),
                                  std::chrono::milliseconds(delay));
        } catch (const std::invalid_argument& e) {
            invalid(index, e.what());
        }
    }
}

}  // namespace

// Takes an unsigned JSON number, or a string in any base that std::stoull detects: "0xFB01",
// "0755" and "42" all parse. The whole string must be used, so "12ms" fails. Negative or
// fractional JSON numbers, other types and any value above max throw.
std::uint64_t json_number(const nlohmann::json& value, const char* member, std::uint64_t max) {
    std::uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_string()) {
        const auto text = value.get<std::string>();
        std::size_t used = 0;
        try {
            n = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != text.size())
            throw std::invalid_argument(std::string(member) + " is no number");
    } else {
        throw std::invalid_argument(std::string(member) + " must be a number or a string");
    }
    if (n > max) throw std::invalid_argument(std::string(member) + " is out of range");
    return n;
}

// Replaces any factory already registered under that name, including a built-in one.
void register_responder_kind(const std::string& kind, ResponderFactory factory) {
    Kinds& k = kinds();
    std::lock_guard lock(k.m);
    k.factories[kind] = std::move(factory);
}

// Each device is added before the next entry is read; when an entry fails, devices added for
// earlier entries are not removed here.
std::vector<Device> load_scenario(const nlohmann::json& scenario) {
    if (!scenario.is_object() || !scenario.contains("devices") || !scenario["devices"].is_array()) {
        throw std::invalid_argument("scenario: an object with the array \"devices\" is expected");
    }
    std::vector<Device> added;
    std::size_t index = 0;
    for (const nlohmann::json& entry : scenario["devices"]) {
        if (!entry.is_object()) invalid(index, "not an object");
        DeviceSpec spec;
        auto path = text(entry, "path", index);
        // path is the only required member; the ids and interface number default to 0, and the
        // responder kind defaults to "none".
        if (!path || path->empty()) invalid(index, "path is required");
        spec.path = *path;
        spec.vendor_id = static_cast<std::uint16_t>(number(entry, "vendor_id", 0xFFFF, index));
        spec.product_id = static_cast<std::uint16_t>(number(entry, "product_id", 0xFFFF, index));
        spec.interface_number =
            static_cast<int>(number(entry, "interface_number", 0x7FFFFFFF, index));
        spec.serial = text(entry, "serial", index);
        spec.manufacturer = text(entry, "manufacturer", index);
        spec.product = text(entry, "product", index);
        const std::string kind = text(entry, "responder", index).value_or("none");

        // The factory is copied out so it runs without holding the registry lock.
        ResponderFactory factory;
        {
            Kinds& k = kinds();
            std::lock_guard lock(k.m);
            auto it = k.factories.find(kind);
            if (it == k.factories.end()) invalid(index, "unknown responder kind \"" + kind + "\"");
            factory = it->second;
        }
        std::shared_ptr<Responder> responder;
        try {
            responder = factory(entry);
        } catch (const std::invalid_argument& e) {
            invalid(index, e.what());
        }
        // Reply delays are set before the responder is attached to its device.
        delay_replies(entry, responder, index);
        try {
            Device device = add_device(std::move(spec));
            if (responder) device.set_responder(std::move(responder));
            added.push_back(device);
        } catch (const std::invalid_argument& e) {
            invalid(index, e.what());
        }
        ++index;
    }
    return added;
}

std::vector<Device> load_scenario_file(const std::string& path) {
    std::ifstream in(path);
    // Open failures and JSON syntax errors become invalid_argument naming the path.
    if (!in) throw std::invalid_argument("scenario: cannot open " + path);
    nlohmann::json scenario;
    try {
        scenario = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument("scenario: " + path + " is no JSON: " + e.what());
    }
    return load_scenario(scenario);
}

}  // namespace hidemu
