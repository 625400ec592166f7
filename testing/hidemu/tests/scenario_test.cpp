/*
 * Tests the JSON scenario loader, which turns a "devices" array into plugged emulated devices
 * whose specs and responders then answer real hidapi calls; load_scenario_file does the same from
 * a file on disk. TearDown calls hidemu::reset after each test, and tests that load several
 * scenarios also reset between loads, because plugging a path a second time is refused. The
 * helpers ping and ask open a path, write one 65-byte request, read one reply with a 20 ms bound
 * and close the handle again. Custom responder kinds added through register_responder_kind are
 * also covered, as is the flash file in which a keypad or keyboard keeps its saved blobs.
 */
#include "hidemu/scenario.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "hidemu/packet_device.hpp"

namespace {

using nlohmann::json;

class ScenarioTest : public ::testing::Test {
  protected:
    // Unplugs everything, so the next test can plug the same paths without the duplicate-path
    // refusal.
    void TearDown() override { hidemu::reset(); }
};

// Returns -2 when the path cannot be opened, 0 when no reply arrives within 20 ms, and otherwise
// the reply's first byte, which is its id; a ping responder answers id 3.
int ping(const char* path) {
    hid_device* h = hid_open_path(path);
    if (h == nullptr) return -2;
    std::array<unsigned char, 65> request{};
    request[1] = 3;
    hid_write(h, request.data(), request.size());
    std::array<unsigned char, 64> reply{};
    const int n = hid_read_timeout(h, reply.data(), reply.size(), 20);
    hid_close(h);
    return n > 0 ? reply[0] : 0;
}

TEST_F(ScenarioTest, LoadsDevicesWithRecordsAndResponders) {
    // Numbers may be JSON numbers or strings, in hex with "0x" or in decimal: 65031 is 0xFE07 and
    // "2" gives interface 2. The second entry leaves out product_id and has a null serial, which
    // load as 0 and nullopt.
    const auto added = hidemu::load_scenario(json::parse(R"({"devices": [
        {"path": "/dev/hidraw3", "vendor_id": "0x5D3E", "product_id": 65031,
         "interface_number": "2", "serial": "S-1", "manufacturer": "M", "product": "P",
         "responder": "ping"},
        {"path": "/dev/hidraw4", "vendor_id": 1, "serial": null}
    ]})"));
    ASSERT_EQ(added.size(), 2u);
    const hidemu::DeviceSpec& s = added[0].spec();
    EXPECT_EQ(s.path, "/dev/hidraw3");
    EXPECT_EQ(s.vendor_id, 0x5D3E);
    EXPECT_EQ(s.product_id, 0xFE07);
    EXPECT_EQ(s.interface_number, 2);
    EXPECT_EQ(s.serial, "S-1");
    EXPECT_EQ(s.manufacturer, "M");
    EXPECT_EQ(s.product, "P");
    EXPECT_EQ(added[1].spec().serial, std::nullopt);
    EXPECT_EQ(added[1].spec().product_id, 0);

    EXPECT_EQ(ping("/dev/hidraw3"), 3);
    // That entry names no responder, so nothing answers and ping reports 0.
    EXPECT_EQ(ping("/dev/hidraw4"), 0);
}

// The reply to a one-report request without payload, as it arrives: id, length, payload.
std::vector<unsigned char> ask(const char* path, unsigned char id) {
    hid_device* h = hid_open_path(path);
    if (h == nullptr) return {};
    std::array<unsigned char, 65> request{};
    request[1] = id;
    hid_write(h, request.data(), request.size());
    std::array<unsigned char, 64> reply{};
    const int n = hid_read_timeout(h, reply.data(), reply.size(), 20);
    hid_close(h);
    if (n <= 0) return {};
    // The copy covers the id, the two length bytes and reply[2] payload bytes. For example {1, 0,
    // 5, '0', '.', '1', '.', '2'} is id 1, length 5 and five characters.
    return {reply.begin(), reply.begin() + 3 + reply[2]};
}

TEST_F(ScenarioTest, KeyboardFamilyKinds) {
    hidemu::load_scenario(json::parse(R"({"devices": [
        {"path": "/dev/hidraw1", "responder": "tarn60", "firmware_version": "0.1.2",
         "key_config": "A0 01"},
        {"path": "/dev/hidraw2", "responder": "keypad_v3", "device_name": "V3"}
    ]})"));
    // Request 7 answers with the scenario's firmware_version text, and request 100 with its
    // key_config blob, which the scenario gives as the hex text "A0 01".
    EXPECT_EQ(ask("/dev/hidraw1", 7),
              (std::vector<unsigned char>{1, 0, 5, '0', '.', '1', '.', '2'}));
    EXPECT_EQ(ask("/dev/hidraw1", 100), (std::vector<unsigned char>{1, 0, 2, 0xA0, 0x01}));
    EXPECT_EQ(ask("/dev/hidraw2", 8), (std::vector<unsigned char>{1, 0, 2, 'V', '3'}));
    // A keypad_v3 entry without key_config answers request 100 with id 2 and an empty payload.
    EXPECT_EQ(ask("/dev/hidraw2", 100), (std::vector<unsigned char>{2, 0, 0})) << "no blob";

    hidemu::reset();
    // "A0 0" has an odd number of hex digits, so the entry is refused with invalid_argument.
    EXPECT_THROW(hidemu::load_scenario(json::parse(
                     R"({"devices": [{"path": "/dev/hidraw1", "responder": "tarn60",
                                      "key_config": "A0 0"}]})")),
                 std::invalid_argument);
}

TEST_F(ScenarioTest, RefusesInvalidScenarios) {
    struct Case {
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"([])", "\"devices\""},
        {R"({"devices": {}})", "\"devices\""},
        {R"({"devices": [1]})", "device 0: not an object"},
        {R"({"devices": [{"vendor_id": 1}]})", "path is required"},
        {R"({"devices": [{"path": "/a"}, {"path": "/b", "vendor_id": "0x5G"}]})",
         "device 1: vendor_id is no number"},
        {R"({"devices": [{"path": "/a", "product_id": 65536}]})", "product_id is out of range"},
        {R"({"devices": [{"path": "/a", "vendor_id": -1}]})", "vendor_id must be"},
        {R"({"devices": [{"path": "/a", "serial": 5}]})", "serial must be a string"},
        {R"({"devices": [{"path": "/a", "responder": "keyboard"}]})", "unknown responder kind"},
        {R"({"devices": [{"path": "/a"}, {"path": "/a"}]})", "device 1: hidemu: a plugged"},
        {R"({"devices": [{"path": "/a", "responder": "ping", "reply_delay_ms": 300}]})",
         "reply_delay_ms must be an object"},
        {R"({"devices": [{"path": "/a", "reply_delay_ms": {"3": 300}}]})",
         "reply_delay_ms needs a packet device"},
        {R"({"devices": [{"path": "/a", "responder": "ping", "reply_delay_ms": {"256": 1}}]})",
         "request id is out of range"},
        {R"({"devices": [{"path": "/a", "responder": "ping", "reply_delay_ms": {"3": -1}}]})",
         "reply_delay_ms must be"},
    };
    // Each case must throw invalid_argument with the given text in its message; errors from an
    // entry are prefixed with its index, as in "device 1:".
    for (const Case& c : cases) {
        try {
            hidemu::load_scenario(json::parse(c.text));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.text << ": " << e.what();
        }
        // Reset after every case, so that devices a case may have plugged before throwing do not
        // collide with the paths of the next case.
        hidemu::reset();
    }
}

// The keys of reply_delay_ms are request ids, and "0x0B" is id 11, so only replies to request 11
// are held back for 150 ms.
TEST_F(ScenarioTest, PacketDeviceSlowToAnswerOneRequest) {
    hidemu::load_scenario(json::parse(R"({"devices": [
        {"path": "/dev/hidraw1", "responder": "keypad_4k", "reply_delay_ms": {"0x0B": 150}}
    ]})"));
    // Whether the reply could be read at once, and how long it took to come.
    const auto ask = [](unsigned char id) {
        const auto start = std::chrono::steady_clock::now();
        hid_device* h = hid_open_path("/dev/hidraw1");
        std::array<unsigned char, 65> request{};
        request[1] = id;
        hid_write(h, request.data(), request.size());
        std::array<unsigned char, 64> reply{};
        // A read with a zero timeout shows whether the reply was already waiting; if it was not, a
        // second read waits up to 5 s for it.
        const bool at_once = hid_read_timeout(h, reply.data(), reply.size(), 0) > 0;
        const int n = at_once ? 1 : hid_read_timeout(h, reply.data(), reply.size(), 5000);
        hid_close(h);
        EXPECT_GT(n, 0) << "request " << int(id);
        return std::pair{at_once, std::chrono::steady_clock::now() - start};
    };
    EXPECT_GE(ask(11).second, std::chrono::milliseconds(150)) << "the live values";
    // Request 3 has no delay entry, so its reply must be ready at once.
    EXPECT_TRUE(ask(3).first) << "a ping";
}

TEST_F(ScenarioTest, RegisteredKindGetsItsEntry) {
    // The factory receives the whole scenario entry, so extra fields such as reply_id reach it.
    // Here every request is answered with id 9 and no payload, which ping returns.
    hidemu::register_responder_kind("fixed", [](const json& entry) {
        const auto id = entry.at("reply_id").get<std::uint8_t>();
        return std::make_shared<hidemu::PacketDevice>([id](const hidemu::Message&) {
            return hidemu::Replies{{id, {}}};
        });
    });
    hidemu::load_scenario(json::parse(R"({"devices": [{"path": "/dev/hidraw1", "responder": "fixed",
                                     "reply_id": 9}]})"));
    EXPECT_EQ(ping("/dev/hidraw1"), 9);
}

TEST_F(ScenarioTest, LoadsAFile) {
    const std::string path = ::testing::TempDir() + "hidemu_scenario_test.json";
    {
        std::ofstream out(path);
        out << R"({"devices": [{"path": "/dev/hidraw5", "responder": "ping"}]})";
    }
    EXPECT_EQ(hidemu::load_scenario_file(path).size(), 1u);
    EXPECT_EQ(ping("/dev/hidraw5"), 3);
    {
        std::ofstream out(path);
        out << "{";
    }
    // A file holding only "{" fails to parse; after the file is removed, a missing file throws the
    // same invalid_argument.
    EXPECT_THROW(hidemu::load_scenario_file(path), std::invalid_argument);
    std::remove(path.c_str());
    EXPECT_THROW(hidemu::load_scenario_file(path), std::invalid_argument);
}

}  // namespace

// The flash file shows what a device keeps across a power cycle: saved blobs only, written as
// they change, for tests that look at an emulator inside another process.
TEST_F(ScenarioTest, FlashFileFollowsTheSavedBlobs) {
    using hidemu::Bytes;
    using hidemu::Message;
    const std::string dir = ::testing::TempDir();
    const std::string keypad_file = dir + "hidemu_flash_keypad.json";
    const std::string keyboard_file = dir + "hidemu_flash_keyboard.json";
    // Removed first, so files left over from an earlier run cannot satisfy the checks below.
    std::remove(keypad_file.c_str());
    std::remove(keyboard_file.c_str());
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        // A file that cannot be opened reads as a null json value.
        return in ? json::parse(in) : json();
    };

    auto keypad = hidemu::keypad_from_json(hidemu::KeypadFamily::FourKey,
                                           {{"key_config", "0A0b"}, {"flash_file", keypad_file}});
    // The file is written as soon as the device is created. Blobs are stored as lower-case hex, so
    // "0A0b" becomes "0a0b", and a blob that is absent is stored as null.
    EXPECT_EQ(read(keypad_file), json::parse(R"({"key_config": "0a0b", "light_config": null})"));
    // Requests 102 and 103 apply a key and a light configuration; only requests 104 and 105 save
    // them, and only saving rewrites the file.
    keypad->handle(Message{102, Bytes{1, 2, 3}});
    keypad->handle(Message{103, Bytes{0xFF}});
    EXPECT_EQ(read(keypad_file)["key_config"], "0a0b");  // applied, not yet saved
    keypad->handle(Message{104, {}});
    keypad->handle(Message{105, {}});
    EXPECT_EQ(read(keypad_file), json::parse(R"({"key_config": "010203", "light_config": "ff"})"));
    // Request 106 clears the saved key configuration, which the file then shows as null while
    // light_config stays.
    keypad->handle(Message{106, {}});
    EXPECT_EQ(read(keypad_file), json::parse(R"({"key_config": null, "light_config": "ff"})"));

    auto keyboard =
        hidemu::keyboard_from_json(hidemu::KeyboardFamily::Tarn60, {{"flash_file", keyboard_file}});
    // A Tarn60 keyboard keeps key_config only, with no light_config field.
    EXPECT_EQ(read(keyboard_file), json::parse(R"({"key_config": null})"));
    keyboard->handle(Message{102, Bytes{0xA0, 0x0B}});
    keyboard->handle(Message{104, {}});
    EXPECT_EQ(read(keyboard_file), json::parse(R"({"key_config": "a00b"})"));
    keyboard->handle(Message{106, {}});
    EXPECT_EQ(read(keyboard_file), json::parse(R"({"key_config": null})"));

    // An unwritable file is reported and otherwise ignored: the device still answers.
    keyboard->set_flash_file(dir + "no-such-folder/flash.json");
    EXPECT_EQ(keyboard->handle(Message{3, {}}).size(), 1u);
}
