// Raw configuration text: the documents of the five families, the reading rules with their
// messages and places, and the get, save and check commands of the second-generation keypads
// against the emulated keypads (what is sent, in which order, what the driver caches).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "hidemu/hidemu.hpp"
#include "hidemu/keyboards.hpp"
#include "hidemu/keypads.hpp"
#include "larkspire/cbor.hpp"
#include "quillon/codec/codec.hpp"
#include "quillon_configurator/rawtext.hpp"
#include "quillonv3/cbor.hpp"

namespace {

namespace qc = quillon_configurator;
namespace c = quillon_configurator::commands;
namespace test = quillon_configurator::test;
using hidemu::KeypadFamily;
using hidemu::Message;
using PID = hidemu::packet_id::PacketID;

// Converts a default-constructed V3 CBOR record into the checked configuration, and dereferences
// the result without a check, so the default record is expected to convert. Every V3 document test
// compares against this value.
qc::cmdv3::Config v3_default() {
    return {*quillonv3::config::Device::try_from(quillonv3::cbor::Device{})};
}
// Does the same for the keyboard family: the default CBOR device record converted into the
// configuration that the written keyboard document must match.
qc::cmdkbd::Config kb_default() {
    return {*larkspire::config::Device::try_from(larkspire::cbor::Device{})};
}

// Concatenates n copies of block, so repeat("ab", 3) gives "ababab" and n = 0 gives an empty
// string. It builds the long runs of identical key tables and layer entries.
std::string repeat(const std::string& block, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += block;
    return out;
}

// ---- documents --------------------------------------------------------------------------

TEST(RawTextDocumentTest, V3DefaultIsExact) {
    // The inline table that the writer emits for an unbound layer slot.
    const std::string none = "{ t = \"None\" }";
    // One [[key.keys]] table as the writer lays it out, with its leading blank line. The V3
    // default repeats it for every key.
    const std::string key_block =
        "\n[[key.keys]]\npress_percentage = 8\nrelease_percentage = 8\ndead_zone = 15\n"
        "release_dead_zone = 0\nrt_enabled = true\n";
    const std::string text = qc::rawtext::write(v3_default());
    // Cuts the text after the newline that ends the layer line. The first find locates "layer = "
    // and the second finds the next '\n'; the + 1 keeps that newline in head, so the remainder
    // starts at jitters_elimination_time.
    const std::string head = text.substr(0, text.find('\n', text.find("layer = ")) + 1);
    // The layer line: eight keys of three inline tables, the first slot bound, the others None.
    EXPECT_TRUE(head.starts_with("[key]\nlayer = [[{ t = \"Keyboard\", c = 29 }, " + none + ", " +
                                 none + "], "))
        << head;
    // Everything after the layer line, pinned exactly: the plain lines in writing order, seven
    // identical key tables, then the colour table last.
    const std::string expected_rest =
        "jitters_elimination_time = 15\nhigh_reportrate = true\nkey_proof = true\n"
        "auto_calibration = true\nhall_filter = 1\nmax_brightness = 30\nsocd_key_pairs = []\n"
        "led_mode = 3\nsleep_timeout = 120\n" +
        repeat(key_block, 7) + "\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n";
    // An exact comparison, so any change in field order, spacing or a default value fails here.
    EXPECT_EQ(text.substr(head.size()), expected_rest);
    // The written default must pass the check command and read back to the same configuration,
    // closing the round trip.
    EXPECT_TRUE(qc::cmdv3::check_raw_config_v3(text));
    EXPECT_EQ(qc::rawtext::read<qc::cmdv3::Config>(text), v3_default());
}

// Rebuilds the whole default keyboard document from its parts: the plain [key] lines, 64 key
// tables, one table per entry of the normal and fn layers, then the colour table.
TEST(RawTextDocumentTest, KeyboardDefaultIsExact) {
    const auto config = kb_default();
    std::string expected =
        "[key]\njitters_elimination_time = 120\nhigh_reportrate = true\nkey_proof = true\n"
        "auto_calibration = true\nhall_filter = 1\nmax_brightness = 50\nsocd_key_pairs = []\n";
    expected += repeat(
        "\n[[key.keys]]\npress_percentage = 16\nrelease_percentage = 16\ndead_zone = 30\n"
        "release_dead_zone = 0\nrt_enabled = true\n",
        64);
    // The layers are walked by address, and the pointer comparison picks the table header for each
    // one.
    for (const auto* layer : {&config.key.normal_layer, &config.key.fn_layer}) {
        const std::string header =
            layer == &config.key.normal_layer ? "[[key.normal_layer]]" : "[[key.fn_layer]]";
        for (const auto& value : *layer) {
            // Each layer entry is rendered through the key-value codec. Its first table entry
            // gives the t line, and a second entry, when present, gives the c line. Unbound
            // entries thus produce a table with t alone.
            const auto v = quillon::codec::Codec<quillon::keycode::KeyValue>::to_toml(value);
            expected += "\n" + header + "\nt = " + v.table.at(0).value.text + "\n";
            if (v.table.size() > 1) expected += "c = " + v.table.at(1).value.text + "\n";
        }
    }
    expected += "\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n";
    const std::string text = qc::rawtext::write(config);
    EXPECT_EQ(text, expected);
    // A coarse lower bound, so that a truncated document fails even if expected were built wrong
    // as well.
    EXPECT_GT(text.size(), 12000u);
    // Pins one concrete binding in the normal layer, independent of the codec-built expectation
    // above.
    EXPECT_NE(text.find("\n[[key.normal_layer]]\nt = \"Keyboard\"\nc = 41\n"), std::string::npos);
    EXPECT_TRUE(qc::cmdkbd::check_raw_config_kb(text));

    // Pairs leave the plain line and follow the colour as tables of their own.
    auto paired = config;
    // Two pairs make the writer switch from the inline empty array to tables of arrays.
    paired.key.socd_key_pairs = {{1, 2}, {3, 4}};
    const std::string with_pairs = qc::rawtext::write(paired);
    // Once pairs exist, the empty-array line disappears from [key] entirely, rather than sitting
    // beside the tables.
    EXPECT_EQ(with_pairs.find("socd_key_pairs = []"), std::string::npos);
    EXPECT_TRUE(with_pairs.ends_with(
        "blue = 255\n\n[[key.socd_key_pairs]]\nkey1 = 1\nkey2 = 2\n\n[[key.socd_key_pairs]]\n"
        "key1 = 3\nkey2 = 4\n"));
    // Pairs written as tables read back into the same configuration.
    EXPECT_EQ(qc::rawtext::read<qc::cmdkbd::Config>(with_pairs), paired);
}

// ---- reading rules ----------------------------------------------------------------------

// A family's check command and its reader with the refusal.
struct Family {
    // The family's check command: true when the text would be accepted.
    std::function<bool(std::string_view)> check;
    // Reads the text as the family's configuration. It yields nullopt on success and the reader's
    // error on refusal.
    std::function<std::optional<quillon::codec::toml::Error>(std::string_view)> read;
};

// Pairs a family's check function with a capture-free lambda that reads as Config, so every family
// is driven through the same two calls.
template <class Config>
Family family(bool (*check)(std::string_view)) {
    return {check, [](std::string_view text) -> std::optional<quillon::codec::toml::Error> {
                const auto r = qc::rawtext::read<Config>(text);
                if (r) return std::nullopt;
                return r.error();
            }};
}

// One reading case. An empty path or a line of 0 means that detail is not compared.
struct ReadCase {
    std::string name;
    Family family;
    std::string text;
    // "read"; the message (its beginning when it ends in ": "); "" for any toml++ refusal.
    std::string result;
    std::vector<std::string> path = {};
    std::uint32_t line = 0;  // of the value at fault, when pinned
};

// Replaces the first occurrence only. A missing fragment is reported as a test failure and the
// text comes back unchanged, so a case built on a stale fragment cannot silently test the
// untouched document.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The plain lines of [key] given as dotted names at the root.
std::string dotted_key(const std::string& text) {
    // The first blank line ends the plain lines of [key]. In the keyboard document this blank line
    // follows socd_key_pairs, before the first key table.
    const auto end = text.find("\n\n");
    std::string head = text.substr(0, end + 1);
    std::string out;
    // Starts after the "[key]" header line and prefixes every following line with "key.". For
    // example, "[key]\nhall_filter = 1\n\n[[key.keys]]…" becomes "key.hall_filter =
    // 1\n\n[[key.keys]]…", and the rest is appended from the blank line on.
    for (std::size_t at = head.find('\n') + 1; at < head.size();) {
        const auto eol = head.find('\n', at);
        out += "key." + head.substr(at, eol + 1 - at);
        at = eol + 1;
    }
    return out + text.substr(end);
}

TEST(RawTextReadTest, RulesOfEveryFamily) {
    const std::string kb = qc::rawtext::write(kb_default());
    const std::string v3 = qc::rawtext::write(v3_default());
    // The 4-key default document, built from the default key and light CBOR records.
    const std::string k4 = qc::rawtext::write(
        qc::cmd4k::Config{*quillon4k::config::Key::try_from(quillon4k::cbor::Keyboard{}),
                          *quillon4k::config::Light::try_from(quillon4k::cbor::Light{})});
    // Cuts one whole key table: from the first [[key.keys]] up to the start of the second,
    // including its trailing blank line. Cases duplicate or delete it to change the table count.
    const auto first_keys = k4.find("[[key.keys]]");
    const std::string key_table_4k =
        k4.substr(first_keys, k4.find("[[key.keys]]", first_keys + 1) - first_keys);
    const auto layer_at = v3.find("layer = ");
    // The V3 layer line without its newline, so a replacement keeps the line break.
    const std::string v3_layer_line = v3.substr(layer_at, v3.find('\n', layer_at) - layer_at);
    const std::string colour_table = "\n[key.led_color]\nred = 255\ngreen = 255\nblue = 255\n";
    // Moves the colour out of its own table and into [key], as a led_color line placed after
    // socd_key_pairs, so the same colour can be tried in other TOML forms.
    const auto colour_line = [&](std::string_view line) {
        return replaced(replaced(kb, colour_table, ""), "socd_key_pairs = []\n",
                        "socd_key_pairs = []\nled_color = " + std::string(line) + "\n");
    };
    const Family f4k = family<qc::cmd4k::Config>(&qc::cmd4k::check_raw_config_4k);
    const Family f3k = family<qc::cmd3k::Config>(&qc::cmd3k::check_raw_config_3k);
    const Family fkb = family<qc::cmdkbd::Config>(&qc::cmdkbd::check_raw_config_kb);
    const Family fv3 = family<qc::cmdv3::Config>(&qc::cmdv3::check_raw_config_v3);
    // Three None slots with the closing bracket left off, so a case can append a fourth element or
    // the bracket itself.
    const std::string none3 = "[{ t = \"None\" }, { t = \"None\" }, { t = \"None\" }";

    const std::vector<ReadCase> cases = {
        {"empty text", f4k, "", "missing field `key`"},
        {"no light", f4k, k4.substr(0, k4.find("[light]")), "missing field `light`"},
        {"SE v2 text read as a 4-key text",
         f4k,
         qc::rawtext::write(
             qc::cmd3k::Config{*quillon3k::config::Key::try_from(quillon3k::cbor::Keyboard{}),
                               *quillon3k::config::Light::try_from(quillon3k::cbor::Light{})}),
         "invalid length 3, expected an array of length 4",
         {"key", "keys"}},
        {"4-key text read as an SE v2 text", f3k, k4, "missing field `side_btn`", {"key"}},
        {"a light table on the keyboard", fkb, kb + "\n[light]\nlighting_mode = 3\n", "read"},
        {"an extra root key", fkb, "comment = \"mine\"\n" + kb, "read"},
        {"key as dotted names", fkb, dotted_key(kb), "read"},
        {"colour as an inline table", fkb, colour_line("{ blue = 255, red = 255, green = 255 }"),
         "read"},
        {"colour as a positional array", fkb, colour_line("[255, 255, 255]"), "read"},
        {"colour as a short array",
         fkb,
         colour_line("[255, 255]"),
         "invalid length 2, expected struct Rgb with 3 elements",
         {"key", "led_color"}},
        {"five key tables", f4k, replaced(k4, key_table_4k, key_table_4k + key_table_4k), "read"},
        {"three key tables",
         f4k,
         replaced(k4, key_table_4k, ""),
         "invalid length 3, expected an array of length 4",
         {"key", "keys"}},
        {"a table twice", fkb, kb + colour_table, ""},
        {"a key twice", fkb,
         replaced(kb, "hall_filter = 1\n", "hall_filter = 1\nhall_filter = 2\n"), ""},
        {"256 in a byte",
         fkb,
         replaced(kb, "max_brightness = 50", "max_brightness = 256"),
         "invalid value: integer `256`, expected u8",
         {"key", "max_brightness"},
         7},
        {"-1 in a byte",
         fkb,
         replaced(kb, "hall_filter = 1", "hall_filter = -1"),
         "invalid value: integer `-1`, expected u8",
         {"key", "hall_filter"},
         6},
        {"a quoted number",
         fkb,
         replaced(kb, "hall_filter = 1", "hall_filter = \"1\""),
         "invalid type: string \"1\", expected u8",
         {"key", "hall_filter"},
         6},
        {"a float",
         fkb,
         replaced(kb, "= 120", "= 120.0"),
         "invalid type: floating point `120.0`, expected u16",
         {"key", "jitters_elimination_time"},
         2},
        {"a date",
         fkb,
         replaced(kb, "= 120", "= 1979-05-27"),
         "invalid type: map, expected u16",
         {"key", "jitters_elimination_time"},
         2},
        {"an invalid key code", f4k, replaced(k4, "key_data = [", "key_data = [165, "),
         "invalid value: 165, expected one of: "},
        {"a lighting mode out of range", f4k,
         replaced(k4, "lighting_mode = 7", "lighting_mode = 12"),
         "invalid value: 12, expected one of: "},
        {"a V3 mode out of range", fv3, replaced(v3, "led_mode = 3", "led_mode = 11"),
         "invalid value: 11, expected one of: "},
        {"V3 inner lists of 2",
         fv3,
         replaced(v3, v3_layer_line,
                  "layer = [" + repeat("[{ t = \"None\" }, { t = \"None\" }], ", 7) +
                      "[{ t = \"None\" }, { t = \"None\" }]]"),
         "invalid length 2, expected an array of size 3",
         {"key", "layer"}},
        {"V3 inner lists of 4", fv3,
         replaced(v3, v3_layer_line, "layer = [" + repeat(none3 + ", 1], ", 7) + none3 + ", 1]]"),
         "read"},
        {"a syntax error", fv3, "[key\n", ""},
    };
    // SCOPED_TRACE tags every failure with the case name, because all cases share one test.
    for (const ReadCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The check command must agree with the reader: true exactly when the case expects "read".
        EXPECT_EQ(k.family.check(k.text), k.result == "read");
        const auto error = k.family.read(k.text);
        // An assertion rather than an expectation, because the checks below dereference the error.
        ASSERT_EQ(error.has_value(), k.result != "read");
        if (!error) continue;
        // A prefix match is used for messages that go on to list the allowed values, which the
        // cases do not pin.
        if (k.result.ends_with(": ")) {
            EXPECT_TRUE(error->message.starts_with(k.result)) << error->message;
        } else if (!k.result.empty()) {
            EXPECT_EQ(error->message, k.result);
        }
        if (!k.path.empty()) {
            EXPECT_EQ(error->path, k.path);
        }
        if (k.line != 0) {
            EXPECT_EQ(error->begin.line, k.line);
        }
        // Every refusal must carry a line of at least 1, including parser refusals and messages
        // with no pinned line.
        EXPECT_GT(error->begin.line, 0u) << "every refusal has its place: " << error->to_string();
    }
}

// ---- commands -----------------------------------------------------------------------------

// One second-generation family: its three raw-text commands and its records.
template <KeypadFamily Family, class H, class C, std::uint8_t BadLightMode, auto Get, auto Save,
          auto Check>
struct TextFamily {
    // The emulated keypad family that SetUp adds for this configuration family.
    static constexpr KeypadFamily kFamily = Family;
    using Handle = H;
    using Config = C;
    using Key = decltype(C::key);
    using Light = decltype(C::light);
    using Driver = typename Handle::Value::value_type;
    using Cbor = typename Driver::Keyboard;
    using CborLight = typename Driver::Light;
    // A stored led_mode value that the family refuses when it checks a loaded light record.
    static constexpr std::uint8_t kBadLightMode = BadLightMode;
    // Wraps the command results in c::answer, so tests compare the JSON answers the front end
    // would receive.
    static c::Answer get(Handle& h) { return c::answer(Get(h)); }
    static c::Answer save(Handle& h, std::string_view t) { return c::answer(Save(h, t)); }
    static bool check(std::string_view t) { return Check(t); }
};
using T4k = TextFamily<KeypadFamily::FourKey, qc::state::DeviceHandle4k, qc::cmd4k::Config, 12,
                       &qc::cmd4k::get_raw_config_4k, &qc::cmd4k::save_raw_config_4k,
                       &qc::cmd4k::check_raw_config_4k>;
using T3k = TextFamily<KeypadFamily::SeV2, qc::state::DeviceHandle3k, qc::cmd3k::Config, 4,
                       &qc::cmd3k::get_raw_config_3k, &qc::cmd3k::save_raw_config_3k,
                       &qc::cmd3k::check_raw_config_3k>;
using T21se = TextFamily<KeypadFamily::SeV21, qc::state::DeviceHandleV21se, qc::cmd21se::Config, 11,
                         &qc::cmd21se::get_raw_config_21se, &qc::cmd21se::save_raw_config_21se,
                         &qc::cmd21se::check_raw_config_21se>;

template <class F>
class RawTextCommandTest : public ::testing::Test {
  protected:
    // Starts each test from a reset emulator with one keypad holding default key and light
    // records, so a get returns the default document. The slot stays empty until connect().
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keypad(F::kFamily, "/dev/hidraw1");
        device_ = added.device;
        keypad_ = added.keypad;
        keypad_->set_saved_key_config(quillon::codec::cbor::encode(typename F::Cbor{}));
        keypad_->set_saved_light_config(quillon::codec::cbor::encode(typename F::CborLight{}));
    }
    // Resets again so no keypad leaks into the next test.
    void TearDown() override { hidemu::reset(); }

    // Puts a driver for the emulated path into the slot. Before this call every command answers
    // disconnected.
    void connect() { test::put_driver(slot_, "/dev/hidraw1"); }
    std::vector<std::uint8_t> request_ids() const { return test::request_ids(*keypad_); }
    // Built from the same default CBOR records that SetUp stores, so the text a get returns must
    // equal the written defaults().
    static typename F::Config defaults() {
        return {*F::Key::try_from(typename F::Cbor{}),
                *F::Light::try_from(typename F::CborLight{})};
    }
    // A configuration unlike the defaults in both records.
    static typename F::Config changed() {
        auto config = defaults();
        config.key.jitters_elimination_time = 77;
        config.light.max_brightness = 9;
        return config;
    }
    // Locks the handle and dereferences twice. This is only meaningful after connect() has filled
    // the slot.
    auto& driver() { return **slot_.lock(); }

    typename F::Handle slot_;
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keypad> keypad_;
};

using Families = ::testing::Types<T4k, T3k, T21se>;
TYPED_TEST_SUITE(RawTextCommandTest, Families);

// With no driver in the slot, both commands answer disconnected before looking at the text:
// unparseable and valid texts get the same answer, and no output report reaches the device.
TYPED_TEST(RawTextCommandTest, EmptySlotAnswersDisconnectedWhateverTheText) {
    const std::string disconnected = R"({"type":"device_disconnected"})";
    EXPECT_EQ(TypeParam::get(this->slot_).error().dump(), disconnected);
    EXPECT_EQ(TypeParam::save(this->slot_, "not toml [").error().dump(), disconnected);
    EXPECT_EQ(TypeParam::save(this->slot_, qc::rawtext::write(this->defaults())).error().dump(),
              disconnected);
    EXPECT_TRUE(this->device_.output_reports().empty());
}

TYPED_TEST(RawTextCommandTest, GetLoadsBothRecordsAndItsTextChecks) {
    this->connect();
    // The answer is JSON holding the document as a string, hence the parse followed by
    // get<std::string>.
    const auto text = TypeParam::get(this->slot_);
    ASSERT_TRUE(text.has_value()) << text.error().dump();
    const std::string doc = nlohmann::json::parse(*text).template get<std::string>();
    EXPECT_EQ(doc, qc::rawtext::write(this->defaults()));
    EXPECT_TRUE(TypeParam::check(doc));
    // A get loads both records, the key record first.
    EXPECT_EQ(this->request_ids(),
              (std::vector<std::uint8_t>{PID::GetKeyConfig, PID::GetLightConfig}));

    // A stored lighting mode the family does not know: both loads happen, no text, and the
    // caches hold what was loaded.
    typename TypeParam::CborLight light{};
    // Stores a light record whose mode the family refuses. The get still sends both loads, answers
    // config_data_check_failed naming lighting_mode and the value, and leaves the loaded record in
    // light_cache.
    light.led_mode = TypeParam::kBadLightMode;
    this->keypad_->set_saved_light_config(quillon::codec::cbor::encode(light));
    // Clears earlier requests so request_ids covers only this get.
    this->keypad_->clear_records();
    const auto bad = TypeParam::get(this->slot_);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error()["data"], "config_data_check_failed, key: lighting_mode, data: " +
                                       std::to_string(TypeParam::kBadLightMode));
    EXPECT_EQ(this->request_ids(),
              (std::vector<std::uint8_t>{PID::GetKeyConfig, PID::GetLightConfig}));
    EXPECT_EQ(this->driver().light_cache, light);

    // A failed load keeps the cache it would have replaced.
    this->keypad_->answer_next(PID::GetLightConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TypeParam::get(this->slot_).has_value());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(this->driver().light_cache, light);
}

// A save sends four requests in this order: set key, save key, set light, save light.
TYPED_TEST(RawTextCommandTest, SaveSetsAndSavesKeyThenLight) {
    this->connect();
    const auto config = this->changed();
    const auto a = TypeParam::save(this->slot_, qc::rawtext::write(config));
    ASSERT_EQ(a, "null");
    EXPECT_EQ(this->request_ids(),
              (std::vector<std::uint8_t>{PID::SetKeyConfig, PID::SaveKeyConfig, PID::SetLightConfig,
                                         PID::SaveLightConfig}));
    EXPECT_EQ(this->keypad_->saved_key_config(),
              quillon::codec::cbor::encode(TypeParam::Cbor::from(config.key)));
    // Equal saved and applied light records show that the light save persisted what the set
    // applied.
    EXPECT_EQ(this->keypad_->saved_light_config(), this->keypad_->applied_light_config());
    // What was saved reads back as the same text.
    const auto text = TypeParam::get(this->slot_);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(nlohmann::json::parse(*text).template get<std::string>(), qc::rawtext::write(config));
}

// Three texts that do not read. The third turns the jitters line into "jitters_elimination_time =
// -1" followed by a stray "x = …" line. Each is answered with the same quillon error, sends no
// request and leaves the key cache alone, and a valid save afterwards still succeeds on the same
// slot.
TYPED_TEST(RawTextCommandTest, SaveWithBadTextSendsNothingAndKeepsTheSlot) {
    this->connect();
    const auto key_before = this->driver().key_cache;
    for (const std::string& text :
         {std::string(""), std::string("[key]\njitters = 1\n"),
          replaced(qc::rawtext::write(this->defaults()),
                   "jitters_elimination_time = ", "jitters_elimination_time = -1\nx = ")}) {
        const auto a = TypeParam::save(this->slot_, text);
        ASSERT_FALSE(a.has_value());
        EXPECT_EQ(a.error().dump(), R"({"data":"错误配置","type":"quillon"})");
    }
    EXPECT_TRUE(this->keypad_->requests().empty());
    EXPECT_EQ(this->driver().key_cache, key_before);
    EXPECT_EQ(TypeParam::save(this->slot_, qc::rawtext::write(this->defaults())), "null");
}

TYPED_TEST(RawTextCommandTest, SaveStopsAtTheFirstFailingStep) {
    this->connect();
    // Loads both caches first, so light_before is the record the device holds.
    ASSERT_TRUE(TypeParam::get(this->slot_).has_value());
    const auto light_before = this->driver().light_cache;
    const auto config = this->changed();
    const std::string text = qc::rawtext::write(config);

    // The key set refused: no light record sent, the light cache as it was.
    this->keypad_->clear_records();
    // When the key set is refused, only that request is sent. The key cache already holds the new
    // key record, while the light cache keeps the loaded one.
    this->keypad_->answer_next(PID::SetKeyConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    auto a = TypeParam::save(this->slot_, text);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error()["type"], "quillon");
    EXPECT_EQ(this->request_ids(), (std::vector<std::uint8_t>{PID::SetKeyConfig}));
    EXPECT_EQ(this->driver().key_cache, TypeParam::Cbor::from(config.key));
    EXPECT_EQ(this->driver().light_cache, light_before);

    // The light save refused: the key configuration is persisted, the light one only applied.
    this->keypad_->clear_records();
    // When the last step is refused, all four requests were sent and the key record is persisted.
    // The light record is applied but not saved, and the light cache holds the new light record.
    this->keypad_->answer_next(PID::SaveLightConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    a = TypeParam::save(this->slot_, text);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(this->request_ids(),
              (std::vector<std::uint8_t>{PID::SetKeyConfig, PID::SaveKeyConfig, PID::SetLightConfig,
                                         PID::SaveLightConfig}));
    EXPECT_EQ(this->keypad_->saved_key_config(),
              quillon::codec::cbor::encode(TypeParam::Cbor::from(config.key)));
    EXPECT_NE(this->keypad_->saved_light_config(), this->keypad_->applied_light_config());
    EXPECT_EQ(this->driver().light_cache, TypeParam::CborLight::from(config.light));
}

// The keyboard and the V3 keypad: one key record, set then saved.
template <hidemu::KeyboardFamily Family, class H, class C, auto Get, auto Save, auto Blob>
struct KeyboardText {
    // The emulated keyboard family added by SetUp.
    static constexpr hidemu::KeyboardFamily kFamily = Family;
    using Handle = H;
    using Config = C;
    static c::Answer get(Handle& h) { return c::answer(Get(h)); }
    static c::Answer save(Handle& h, std::string_view t) { return c::answer(Save(h, t)); }
    // The encoded default record stored on the device before each test.
    static std::vector<std::uint8_t> default_blob() { return Blob(); }
};
// The keyboard family's default device record encoded as CBOR.
std::vector<std::uint8_t> kb_blob() {
    return larkspire::cbor::to_cbor(larkspire::cbor::Device{});
}
// The V3 default device record encoded through its own converter.
std::vector<std::uint8_t> v3_blob() {
    return quillonv3::cbor::CborConvertor::to_cbor(quillonv3::cbor::Device{});
}
using TKb =
    KeyboardText<hidemu::KeyboardFamily::Tarn60, qc::state::DeviceHandleTarn60, qc::cmdkbd::Config,
                 &qc::cmdkbd::get_raw_config_kb, &qc::cmdkbd::save_raw_config_kb, &kb_blob>;
using TV3 = KeyboardText<hidemu::KeyboardFamily::V3, qc::state::DeviceHandleV3, qc::cmdv3::Config,
                         &qc::cmdv3::get_raw_config_v3, &qc::cmdv3::save_raw_config_v3, &v3_blob>;

template <class F>
class KeyboardTextTest : public ::testing::Test {
  protected:
    // Adds one keyboard holding the family's default record. The test itself fills the slot, after
    // checking the disconnected answers.
    void SetUp() override {
        hidemu::reset();
        auto added = hidemu::add_keyboard(F::kFamily, "/dev/hidraw1");
        device_ = added.device;
        keyboard_ = added.keyboard;
        keyboard_->set_saved_key_config(F::default_blob());
    }
    void TearDown() override { hidemu::reset(); }
    std::vector<std::uint8_t> request_ids() const { return test::request_ids(*keyboard_); }

    typename F::Handle slot_;
    hidemu::Device device_{nullptr};
    std::shared_ptr<hidemu::Keyboard> keyboard_;
};

using KeyboardFamilies = ::testing::Types<TKb, TV3>;
TYPED_TEST_SUITE(KeyboardTextTest, KeyboardFamilies);

// Runs the whole sequence on one keyboard: disconnected answers, get, a refused text, a good save
// with read-back, and a refused set.
TYPED_TEST(KeyboardTextTest, GetSaveAndTheirFailures) {
    const std::string disconnected = R"({"type":"device_disconnected"})";
    EXPECT_EQ(TypeParam::get(this->slot_).error().dump(), disconnected);
    EXPECT_EQ(TypeParam::save(this->slot_, "[").error().dump(), disconnected);
    test::put_driver(this->slot_, "/dev/hidraw1");
    // Clears whatever connecting recorded, so later checks start from this point.
    this->keyboard_->clear_records();

    // The stored default reads as the default document, which checks.
    const auto got = TypeParam::get(this->slot_);
    ASSERT_TRUE(got.has_value()) << got.error().dump();
    const std::string text = nlohmann::json::parse(*got).template get<std::string>();
    EXPECT_TRUE(qc::rawtext::read<typename TypeParam::Config>(text).has_value());
    // Only the last request is pinned: the get must end with a key-config load.
    EXPECT_EQ(this->request_ids().back(), PID::GetKeyConfig);

    // A text that does not read sends nothing.
    this->keyboard_->clear_records();
    const auto bad =
        TypeParam::save(this->slot_, replaced(text, "hall_filter = 1", "hall_filter = 1.5"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().dump(), R"({"data":"错误配置","type":"quillon"})");
    EXPECT_TRUE(this->keyboard_->requests().empty());

    // A changed text is set, then saved, and reads back.
    const std::string changed = replaced(text, "hall_filter = 1", "hall_filter = 3");
    ASSERT_EQ(TypeParam::save(this->slot_, changed), "null");
    std::vector<std::uint8_t> ids = this->request_ids();
    ASSERT_GE(ids.size(), 2u);
    // Only the final two requests are pinned, set before save, and the list must hold at least two
    // for the slice.
    EXPECT_EQ((std::vector<std::uint8_t>(ids.end() - 2, ids.end())),
              (std::vector<std::uint8_t>{PID::SetKeyConfig, PID::SaveKeyConfig}));
    EXPECT_EQ(this->keyboard_->saved_key_config(), this->keyboard_->applied_key_config());
    const auto again = TypeParam::get(this->slot_);
    ASSERT_TRUE(again.has_value());
    // The read-back equals the edited text byte for byte, so the writer reproduces the document as
    // edited.
    EXPECT_EQ(nlohmann::json::parse(*again).template get<std::string>(), changed);

    // A refused set: no save request follows.
    this->keyboard_->clear_records();
    // The key set is answered Bad. The save then sends no save request, and the set is the last
    // request recorded.
    this->keyboard_->answer_next(PID::SetKeyConfig, {Message{PID::Bad, {}}});
    testing::internal::CaptureStderr();
    const auto refused = TypeParam::save(this->slot_, text);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error()["type"], "quillon");
    ids = this->request_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), PID::SaveKeyConfig), 0);
    EXPECT_EQ(ids.back(), PID::SetKeyConfig);
}

}  // namespace
