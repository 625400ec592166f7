// Keyboard presets: making one from a configuration, its exact JSON, the strict reader of
// preset files (object and array forms, nulls, repeated keys, trailing text), applying one to a
// configuration, and the file commands over scripted dialogs.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "larkspire/cbor.hpp"
#include "odd_files.hpp"
#include "quillon_configurator/cmdpreset.hpp"
#include "quillon_configurator/device_preset.hpp"

namespace {

namespace fs = std::filesystem;
namespace qc = quillon_configurator;
using nlohmann::json;
using qc::device_preset::DevicePreset;
using quillon::keycode::KeyValue;

// The default configuration, decoded from an empty CBOR device. The result of try_from is
// dereferenced on the assumption that it succeeds.
larkspire::config::Device kb_default() {
    return *larkspire::config::Device::try_from(larkspire::cbor::Device{});
}

// A configuration whose keys and layers differ from key to key.
larkspire::config::Device varied() {
    auto config = kb_default();
    // For key i, the four bytes are i to i+3 and rapid trigger is on for even i, so key 5 is
    // {5,6,7,8,false}. The fn layer holds media(i), and the normal layer keeps its defaults.
    for (std::size_t i = 0; i < 64; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        config.keys[i] = {b, static_cast<std::uint8_t>(b + 1), static_cast<std::uint8_t>(b + 2),
                          static_cast<std::uint8_t>(b + 3), i % 2 == 0};
        config.fn_layer[i] = KeyValue::media(b);
    }
    return config;
}

// Builds the JSON of one key config, with fields in the order write emits them. For i=1 it gives
// press 1, release 2, dead_zone 3 and release_dead_zone 4. rt is spliced in as raw text.
std::string key_config_json(int i, const std::string& rt) {
    return fmt::format(
        R"({{"press_percentage":{},"release_percentage":{},"dead_zone":{},"release_dead_zone":{},"rt_enabled":{}}})",
        i, i + 1, i + 2, i + 3, rt);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The id must be a random version-4 UUID: the version digit is 4 and the variant digit is one of
// 8, 9, a or b. Two presets made from the same configuration differ only in that id.
TEST(PresetTest, MadeFromAConfiguration) {
    const auto config = varied();
    const DevicePreset a = qc::cmdpreset::gen_preset_kb("mine", config);
    const DevicePreset b = qc::cmdpreset::gen_preset_kb("mine", config);
    EXPECT_TRUE(std::regex_match(
        a.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a.id;
    EXPECT_NE(a.id, b.id);
    auto same = b;
    same.id = a.id;
    EXPECT_EQ(same, a);

    // Builds the expected layers: the normal layer through the codec, and the fn layer as media
    // objects with codes 0 to 63, matching varied(). The written preset then carries a fixed
    // device name with a null serial number, whatever the configuration.
    std::string layers[2];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::string sep = i ? "," : "";
        layers[0] += sep + quillon::codec::json::write(config.normal_layer[i]);
        layers[1] += sep + fmt::format(R"({{"t":"Media","c":{}}})", i);
    }
    std::string keys;
    for (int i = 0; i < 64; ++i)
        keys += (i ? "," : "") + key_config_json(i, i % 2 == 0 ? "true" : "false");
    EXPECT_EQ(qc::device_preset::write(a),
              R"({"id":")" + a.id +
                  R"(","name":"mine","device":{"device_name":"Tarn60","serial_number":null},)"
                  R"("config":{"key_layers":[{"keys":[)" +
                  layers[0] + R"(]},{"keys":[)" + layers[1] + R"(]}],"key_configs":[)" + keys +
                  "]}}");

    // Texts are escaped only where JSON needs it; absent lists are null.
    DevicePreset odd{"x", "a \"q\" \\ é\n", {"Other", "SN1"}, {}};
    EXPECT_EQ(qc::device_preset::write(odd),
              R"({"id":"x","name":"a \"q\" \\ é\n","device":{"device_name":"Other",)"
              R"("serial_number":"SN1"},"config":{"key_layers":null,"key_configs":null}})");
    // Reading the written text gives back an equal preset, id included.
    EXPECT_EQ(qc::device_preset::read(qc::device_preset::write(a)), a);
}

// Each text must either read or give a specific message. The reader takes object or array form.
// Arrays must have the exact length: too short is "invalid length", too long is "trailing
// characters". Unknown keys are ignored, a repeated known key is refused, and optional fields and
// rt_enabled may be missing. Numbers must be whole values from 0 to 255, and rt_enabled must be a
// boolean or null.
TEST(PresetTest, ReadingRules) {
    const std::string kc = key_config_json(1, "true");
    const std::string device = R"({"device_name":"Tarn60","serial_number":null})";
    const auto preset = [&](const std::string& config) {
        return R"({"id":"i","name":"n","device":)" + device + R"(,"config":)" + config + "}";
    };
    const auto with_configs = [&](const std::string& list) {
        return preset(R"({"key_layers":null,"key_configs":[)" + list + "]}");
    };
    struct Case {
        std::string name;
        std::string text;
        std::string result;  // "read", or the message (its beginning when it ends in ": ")
    };
    const std::vector<Case> cases = {
        {"object form", preset(R"({"key_layers":[],"key_configs":[]})"), "read"},
        {"array form at every level",
         R"(["i","n",["Tarn60",null],[[[[{"t":"None"}]]],[[1,2,3,4,null]]]])", "read"},
        {"optional fields missing",
         R"({"id":"i","name":"n","device":{"device_name":"T"},)"
         R"("config":{}})",
         "read"},
        {"rt_enabled missing",
         with_configs(R"({"press_percentage":1,"release_percentage":1,"dead_zone":1,)"
                      R"("release_dead_zone":1})"),
         "read"},
        {"keys of other names",
         R"({"Id":5,"id":"i","name":"n","device":)" + device +
             R"(,"config":{"extra":[1,{"a":null}]}})",
         "read"},
        {"whitespace around", " \t\r\n" + preset("{}") + "\n\n", "read"},
        {"no id", R"({"name":"n","device":)" + device + R"(,"config":{}})",
         "missing field `id` at line 1 column "},
        {"no device_name", R"({"id":"i","name":"n","device":{},"config":{}})",
         "missing field `device_name` at line 1 column "},
        {"no press_percentage",
         with_configs(R"({"release_percentage":1,"dead_zone":1,"release_dead_zone":1})"),
         "missing field `press_percentage` at line 1 column "},
        {"a key twice", R"({"id":"i","id":"j","name":"n","device":)" + device + R"(,"config":{}})",
         "duplicate field `id` at line 1 column "},
        {"text after the value", preset("{}") + "x", "trailing characters at line 1 column "},
        {"two values", preset("{}") + preset("{}"), "trailing characters at line 1 column "},
        {"preset of 3", R"(["i","n",["Tarn60",null]])",
         "invalid length 3, expected struct DevicePreset with 4 elements at line 1 column "},
        {"preset of 5", R"(["i","n",["T",null],[null,null],1])",
         "trailing characters at line 1 column "},
        {"device of 1", R"(["i","n",["Tarn60"],[null,null]])",
         "invalid length 1, expected struct DevicePresetInfo with 2 elements at line 1 column "},
        {"config of 1", R"(["i","n",["T",null],[null]])",
         "invalid length 1, expected struct DevicePresetConfig with 2 elements at line 1 column "},
        {"layer of 0", R"(["i","n",["T",null],[[[]],null]])",
         "invalid length 0, expected struct KeyLayer with 1 element at line 1 column "},
        {"key config of 4", with_configs("[1,2,3,4]"),
         "invalid length 4, expected struct KeyConfig with 5 elements at line 1 column "},
        {"key config of 6", with_configs("[1,2,3,4,true,5]"),
         "trailing characters at line 1 column "},
        {"255", with_configs("[255,0,0,0,null]"), "read"},
        {"300 is refused", with_configs("[300,0,0,0,null]"),
         "invalid value: integer `300`, expected u8 at line 1 column "},
        {"4294967296", with_configs("[4294967296,0,0,0,null]"),
         "invalid value: integer `4294967296`, expected u8 at line 1 column "},
        {"a fraction", with_configs("[1.5,0,0,0,null]"),
         "invalid type: floating point `1.5`, expected u8 at line 1 column "},
        {"a number as text", with_configs(R"(["1",0,0,0,null])"),
         "invalid type: string \"1\", expected u8 at line 1 column "},
        {"rt_enabled as a number", with_configs("[1,0,0,0,1]"),
         "invalid type: integer `1`, expected a boolean at line 1 column "},
        {"null id", R"({"id":null,"name":"n","device":)" + device + R"(,"config":{}})",
         "invalid type: null, expected a string at line 1 column "},
        {"not JSON", "{", "EOF while parsing "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = qc::device_preset::read(c.text);
        const std::string got = r ? "read" : r.error();
        if (c.result.ends_with(" ")) {
            EXPECT_TRUE(got.starts_with(c.result)) << got;
        } else {
            EXPECT_EQ(got, c.result);
        }
    }
    // As a command argument a number above 255 is the argument error, not a cut byte.
    const json argument = json::parse(with_configs("[300,0,0,0,null]"));
    // As a command argument, the same u8 error is wrapped with the argument and command names and
    // has no position suffix.
    EXPECT_EQ(quillon::codec::json::read_argument<DevicePreset>("load_preset_kb", "preset",
                                                                {{"preset", argument}})
                  .error(),
              "invalid args `preset` for command `load_preset_kb`: invalid value: integer `300`, "
              "expected u8");

    // cases[1] is the array form. It decodes to one layer holding one default key and one key
    // config with rapid trigger absent.
    const auto arrays = qc::device_preset::read(cases[1].text);
    ASSERT_TRUE(arrays.has_value());
    EXPECT_EQ(*arrays,
              (DevicePreset{"i",
                            "n",
                            {"Tarn60", std::nullopt},
                            {std::vector<qc::device_preset::KeyLayer>{{{KeyValue{}}}},
                             std::vector<qc::device_preset::KeyConfig>{{1, 2, 3, 4, {}}}}}));
}

// load_preset_kb copies keys and both layers from the preset and keeps every other field as it
// was. The SOCD pairs and the hall filter survive, whatever device name the preset carries.
TEST(PresetTest, ApplyingAPreset) {
    const auto base = kb_default();
    auto base_with_extras = base;
    base_with_extras.socd_key_pairs = {{1, 2}};
    base_with_extras.hall_filter = 3;
    const DevicePreset full = qc::cmdpreset::gen_preset_kb("p", varied());

    // The whole preset: keys and both layers; the other fields as they were, whatever device
    // the preset names.
    auto foreign = full;
    foreign.device.device_name = "QuillonV3";
    // The base here carries the extra fields, so the expectation is varied() with those same
    // extras set.
    auto applied = qc::cmdpreset::load_preset_kb(base_with_extras, foreign);
    auto want = varied();
    want.socd_key_pairs = {{1, 2}};
    want.hall_filter = 3;
    EXPECT_EQ(applied, want);

    using Configs = std::optional<std::vector<qc::device_preset::KeyConfig>>;
    // Builds n identical key configs: press 200, then 1, 2, 3 and the given rapid-trigger value.
    const auto configs_of = [](std::size_t n, std::optional<bool> rt) {
        return Configs(std::vector<qc::device_preset::KeyConfig>(n, {200, 1, 2, 3, rt}));
    };
    struct KeyCase {
        std::string name;
        Configs configs;
        bool changes;
        bool rt;
    };
    // Key configs apply only when there are exactly 64 entries. 63, 65, none or null leave the
    // configuration untouched. An absent rapid-trigger value becomes true, and layers are never
    // changed by key configs.
    const std::vector<KeyCase> key_cases = {
        {"63 entries", configs_of(63, true), false, false},
        {"65 entries", configs_of(65, true), false, false},
        {"no entries", configs_of(0, true), false, false},
        {"null", std::nullopt, false, false},
        {"64, rapid trigger absent", configs_of(64, std::nullopt), true, true},
        {"64, rapid trigger off", configs_of(64, false), true, false},
    };
    for (const auto& k : key_cases) {
        SCOPED_TRACE(k.name);
        DevicePreset p{"i", "n", {"Tarn60", {}}, {std::nullopt, k.configs}};
        const auto out = qc::cmdpreset::load_preset_kb(base, p);
        if (!k.changes) {
            EXPECT_EQ(out, base);
            continue;
        }
        for (const auto& key : out.keys)
            EXPECT_EQ(key, (larkspire::config::KeyConfig{200, 1, 2, 3, k.rt}));
        EXPECT_EQ(out.normal_layer, base.normal_layer);
    }

    // Layers apply by position: the first to normal, the second to fn, each only if it has exactly
    // 64 keys. A third layer is ignored, and keys stay as they were. So "63 then 64" keeps normal
    // and fills fn with b.
    const auto layer_of = [](std::size_t n, KeyValue v) {
        return qc::device_preset::KeyLayer{std::vector<KeyValue>(n, v)};
    };
    const KeyValue a = KeyValue::mouse(1);
    const KeyValue b = KeyValue::custom(2);
    const KeyValue c = KeyValue::media(3);
    larkspire::keymap::Layer all_a;
    larkspire::keymap::Layer all_b;
    all_a.fill(a);
    all_b.fill(b);
    struct LayerCase {
        std::string name;
        std::optional<std::vector<qc::device_preset::KeyLayer>> layers;
        larkspire::keymap::Layer normal;
        larkspire::keymap::Layer fn;
    };
    const std::vector<LayerCase> layer_cases = {
        {"63 then 64", std::vector{layer_of(63, a), layer_of(64, b)}, base.normal_layer, all_b},
        {"64 and 64 and a third", std::vector{layer_of(64, a), layer_of(64, b), layer_of(64, c)},
         all_a, all_b},
        {"one layer", std::vector{layer_of(64, a)}, all_a, base.fn_layer},
        {"65 then 64", std::vector{layer_of(65, a), layer_of(64, b)}, base.normal_layer, all_b},
        {"empty list", std::vector<qc::device_preset::KeyLayer>{}, base.normal_layer,
         base.fn_layer},
        {"null", std::nullopt, base.normal_layer, base.fn_layer},
    };
    for (const auto& k : layer_cases) {
        SCOPED_TRACE(k.name);
        DevicePreset p{"i", "n", {"Tarn60", {}}, {k.layers, std::nullopt}};
        const auto out = qc::cmdpreset::load_preset_kb(base, p);
        EXPECT_EQ(out.normal_layer, k.normal);
        EXPECT_EQ(out.fn_layer, k.fn);
        EXPECT_EQ(out.keys, base.keys);
    }
}

// Dialogs answered by the test: the requests seen, the path to answer (none: cancelled).
struct ScriptedDialogs : qc::cmdpreset::FileDialogs {
    std::optional<fs::path> answer;
    std::vector<std::pair<std::string, qc::cmdpreset::FileDialogRequest>> seen;
    // Records each request with its kind and returns the scripted answer. The answer is nullopt
    // until a test sets it, which stands for a cancelled dialog.
    std::optional<fs::path> save_file(const qc::cmdpreset::FileDialogRequest& r) override {
        seen.emplace_back("save", r);
        return answer;
    }
    std::optional<fs::path> open_file(const qc::cmdpreset::FileDialogRequest& r) override {
        seen.emplace_back("open", r);
        return answer;
    }
};

class PresetFileTest : public ::testing::Test {
  protected:
    // Each test gets a fresh temporary folder, and TearDown removes it with its contents.
    void SetUp() override {
        char base[] = "/tmp/quillon-preset-XXXXXX";
        ASSERT_NE(::mkdtemp(base), nullptr);
        dir_ = base;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts only the entries directly in dir_, so a leftover temporary file from a save would
    // show up here.
    std::size_t files_in_dir() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(PresetFileTest, SaveAndLoadThroughTheDialogs) {
    ScriptedDialogs dialogs;
    // The name holds a slash, a backslash, a newline, DEL and a non-ASCII character. Only the
    // control and path characters are dropped, which gives "abc名.tcg".
    DevicePreset preset = qc::cmdpreset::gen_preset_kb("a/b\\c\n\x7f名", varied());

    // Cancelled: nothing written, null.
    EXPECT_TRUE(qc::cmdpreset::save_preset_to_file(dialogs, preset).has_value());
    // The save request carries the filter's name, its extension without a dot, and the proposed
    // file name.
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].first, "save");
    EXPECT_EQ(dialogs.seen[0].second.filter_name, "Nimbo Config File");
    EXPECT_EQ(dialogs.seen[0].second.extension, "tcg");
    EXPECT_EQ(dialogs.seen[0].second.file_name, "abc名.tcg");
    // A cancelled save writes nothing into the folder.
    EXPECT_EQ(files_in_dir(), 0u);
    // The proposed name ends in the import filter's extension, never twice; a name with nothing
    // left of it is "preset", not a hidden ".tcg".
    for (const auto& [name, proposed] : std::vector<std::pair<std::string, std::string>>{
             {"preset-2025-3-7-14-5", "preset-2025-3-7-14-5.tcg"},
             {"mine.tcg", "mine.tcg"},
             {"MINE.TCG", "MINE.TCG"},
             {"mine.tcg.json", "mine.tcg.json.tcg"},
             {"a/.tcg", "a.tcg"},
             {"", "preset.tcg"},
             {"\x01\t\n\x1f\x7f", "preset.tcg"},
             {"//", "preset.tcg"},
             {"/\\\r", "preset.tcg"},
         })
        EXPECT_EQ(qc::cmdpreset::proposed_file_name(name), proposed) << name;

    // Written over an existing file, as compact JSON and nothing else.
    dialogs.answer = dir_ / "p.tcg";
    // The existing file is longer than the new JSON, so any leftover tail would show if the target
    // were not fully replaced.
    std::ofstream(*dialogs.answer) << "an older and much longer content than the new one will be";
    ASSERT_TRUE(qc::cmdpreset::save_preset_to_file(dialogs, preset).has_value());
    EXPECT_EQ(read_file(*dialogs.answer), qc::device_preset::write(preset));
    // Only p.tcg remains, so no temporary file is left beside it.
    EXPECT_EQ(files_in_dir(), 1u);

    // Loaded twice: the same preset, its id kept.
    const auto once = qc::cmdpreset::load_preset_from_file(dialogs);
    const auto twice = qc::cmdpreset::load_preset_from_file(dialogs);
    ASSERT_TRUE(once.has_value() && once->has_value());
    EXPECT_EQ(**once, preset);
    EXPECT_EQ(*twice, *once);
    EXPECT_EQ(dialogs.seen.back().first, "open");
    EXPECT_EQ(dialogs.seen.back().second.file_name, "");

    // With no answer the open is cancelled: a success holding an empty optional, not an error.
    dialogs.answer.reset();
    const auto cancelled = qc::cmdpreset::load_preset_from_file(dialogs);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->has_value());
}

TEST_F(PresetFileTest, FailuresAreIoErrorsAndKeepTheTarget) {
    ScriptedDialogs dialogs;
    const DevicePreset preset = qc::cmdpreset::gen_preset_kb("p", kb_default());

    // A folder where nothing can be created.
    dialogs.answer = fs::path("/proc/self/p.tcg");
    auto saved = qc::cmdpreset::save_preset_to_file(dialogs, preset);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().tag(), "io");
    // The error data begins with the chosen path and ": ", followed by the system's reason.
    EXPECT_TRUE(saved.error().data()->starts_with("/proc/self/p.tcg: ")) << *saved.error().data();

    // A write that fails part way (the file size limit): the old file stays whole and no
    // temporary file is left behind.
    dialogs.answer = dir_ / "keep.tcg";
    const std::string old = "{\"old\":true}";
    std::ofstream(*dialogs.answer) << old;
    // The file-size limit drops to 100 bytes, below the length of the preset's JSON, so the write
    // fails part way. SIGXFSZ is ignored so that the write returns an error instead of killing the
    // process. The old limit and handler are restored before any assertion can return early.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    saved = qc::cmdpreset::save_preset_to_file(dialogs, preset);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().to_json()["type"], "io");
    // The target keeps its old content, and the folder still holds just that one file.
    EXPECT_EQ(read_file(*dialogs.answer), old);
    EXPECT_EQ(files_in_dir(), 1u);

    // Files that do not load: each an io error naming the file.
    struct Case {
        std::string name;
        std::string content;  // none: no file
        std::string data_suffix;
    };
    // The data is the path, ": ", then the reason. The columns are exact here. In "no id", column
    // 53 is the final closing brace of the 53-character text. In "300", column 31 is the last
    // digit of 300.
    const std::vector<Case> cases = {
        {"missing", "", "No such file or directory"},
        {"not UTF-8", "{\"id\":\"\xff\"}", "stream did not contain valid UTF-8"},
        {"no id", R"({"name":"n","device":{"device_name":"T"},"config":{}})",
         "missing field `id` at line 1 column 53"},
        {"300", R"(["i","n",["T",null],[null,[[300,0,0,0,null]]]])",
         "invalid value: integer `300`, expected u8 at line 1 column 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / (c.name + ".tcg");
        // The "missing" case creates no file, so opening it fails with the system's own message.
        if (c.name != "missing") std::ofstream(file, std::ios::binary) << c.content;
        dialogs.answer = file;
        const auto loaded = qc::cmdpreset::load_preset_from_file(dialogs);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().to_json(),
                  (json{{"type", "io"}, {"data", file.string() + ": " + c.data_suffix}}));
    }
}

TEST_F(PresetFileTest, OnlyRegularFilesAreReadOrReplaced) {
    ScriptedDialogs dialogs;
    const DevicePreset preset = qc::cmdpreset::gen_preset_kb("p", kb_default());
    const fs::path folder = dir_ / "presets";
    const fs::path at = folder / "odd.tcg";
    // Runs each file kind from odd_files at a path inside a presets folder. A load must always
    // fail as io and leave the file as it was. A save succeeds only when kind.replaceable says so,
    // and otherwise must also leave the file intact.
    for (const auto& kind : odd_files::kinds(dir_ / "outside")) {
        SCOPED_TRACE(kind.name);
        // For an unreadable kind, an OwnPermissions object stays alive for the duration of the
        // call. A fifo kind runs the operation through odd_files::unblocked with the path.
        const auto run = [&](auto op) {
            std::optional<odd_files::OwnPermissions> own;
            if (kind.unreadable) own.emplace();
            return kind.fifo ? odd_files::unblocked(op, at) : op();
        };
        dialogs.answer = at;

        fs::create_directories(folder);
        kind.make(at);
        const auto loaded = run([&] { return qc::cmdpreset::load_preset_from_file(dialogs); });
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().tag(), "io");
        EXPECT_TRUE(kind.intact(at));
        // The folder is rebuilt between load and save, so each operation starts from a freshly
        // made odd file.
        fs::remove_all(folder);

        fs::create_directories(folder);
        kind.make(at);
        const auto saved = run([&] { return qc::cmdpreset::save_preset_to_file(dialogs, preset); });
        EXPECT_EQ(saved.has_value(), kind.replaceable);
        if (kind.replaceable) {
            EXPECT_EQ(read_file(at), qc::device_preset::write(preset));
        } else {
            EXPECT_EQ(saved.error().tag(), "io");
            EXPECT_TRUE(kind.intact(at));
        }
        fs::remove_all(folder);
    }

    // Paths of no file: the current folder, a path holding a NUL byte.
    for (const fs::path& path : {fs::path("."), fs::path(std::string("\0", 1)),
                                 fs::path(dir_.string() + std::string("\0x", 2))}) {
        SCOPED_TRACE(path);
        dialogs.answer = path;
        const auto loaded = qc::cmdpreset::load_preset_from_file(dialogs);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().tag(), "io");
        const auto saved = qc::cmdpreset::save_preset_to_file(dialogs, preset);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().tag(), "io");
    }
    // dir_ is still a folder after a save aimed at a path that begins with it, and only the one
    // folder made for the odd kinds remains inside.
    EXPECT_TRUE(fs::is_directory(dir_));
    EXPECT_EQ(files_in_dir(), 1u) << "only the outside folder";
}

}  // namespace
