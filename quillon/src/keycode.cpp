/*
 * Maps key code bytes to variant names and lists the valid bytes, then implements the JSON, TOML
 * and debug codecs for KeyCode and for KeyValue, which pairs a kind tag with a content byte. A
 * KeyCode is read as a number and checked against the byte table. A KeyValue is read either as an
 * adjacently tagged object with "t" and "c" keys in either order, or as a [name, content] array,
 * and is always written in the object form. The JSON and TOML readers mirror each other; they
 * differ in null handling, error wording, and how they report error positions and key paths.
 */
#include "quillon/keycode.hpp"

#include <algorithm>

#include "quillon/kbreport.hpp"

namespace quillon::keycode {

namespace {

// Variant names by byte; empty for bytes that are no key code.
constexpr std::array<std::string_view, 256> kNames = {
    "None",
    "ErrorRollOver",
    "PostFail",
    "ErrorUndefined",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Kb1",
    "Kb2",
    "Kb3",
    "Kb4",
    "Kb5",
    "Kb6",
    "Kb7",
    "Kb8",
    "Kb9",
    "Kb0",
    "Enter",
    "Escape",
    "BSpace",
    "Tab",
    "Space",
    "Minus",
    "Equal",
    "LBracket",
    "RBracket",
    "Bslash",
    "NonUsHash",
    "SColon",
    "Quote",
    "Grave",
    "Comma",
    "Dot",
    "Slash",
    "CapsLock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "PScreen",
    "ScrollLock",
    "Pause",
    "Insert",
    "Home",
    "PgUp",
    "Delete",
    "End",
    "PgDown",
    "Right",
    "Left",
    "Down",
    "Up",
    "NumLock",
    "KpSlash",
    "KpAsterisk",
    "KpMinus",
    "KpPlus",
    "KpEnter",
    "Kp1",
    "Kp2",
    "Kp3",
    "Kp4",
    "Kp5",
    "Kp6",
    "Kp7",
    "Kp8",
    "Kp9",
    "Kp0",
    "KpDot",
    "NonUsBslash",
    "Application",
    "Power",
    "KpEqual",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "Execute",
    "Help",
    "Menu",
    "Select",
    "Stop",
    "Again",
    "Undo",
    "Cut",
    "Copy",
    "Paste",
    "Find",
    "Mute",
    "VolUp",
    "VolDown",
    "LockingCapsLock",
    "LockingNumLock",
    "LockingScrollLock",
    "KpComma",
    "KpEqualSign",
    "Intl1",
    "Intl2",
    "Intl3",
    "Intl4",
    "Intl5",
    "Intl6",
    "Intl7",
    "Intl8",
    "Intl9",
    "Lang1",
    "Lang2",
    "Lang3",
    "Lang4",
    "Lang5",
    "Lang6",
    "Lang7",
    "Lang8",
    "Lang9",
    "AltErase",
    "SysReq",
    "Cancel",
    "Clear",
    "Prior",
    "Return",
    "Separator",
    "Out",
    "Oper",
    "ClearAgain",
    "CrSel",
    "ExSel",
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    "LCtrl",
    "LShift",
    "LAlt",
    "LGui",
    "RCtrl",
    "RShift",
    "RAlt",
    "RGui",
    "MediaPlayPause",
    "MediaStopCD",
    "MediaPreviousSong",
    "MediaNextSong",
    "MediaEjectCD",
    "MediaVolUp",
    "MediaVolDown",
    "MediaMute",
    "MediaWWW",
    "MediaBack",
    "MediaForward",
    "MediaStop",
    "MediaFind",
    "MediaScrollUp",
    "MediaScrollDown",
    "MediaEdit",
    "MediaSleep",
    "MediaCoffee",
    "MediaRefresh",
    "MediaCalc",
    {},
    {},
    {},
    {},
};

// kind_name indexes this array by a Kind's numeric value, and kind_from_name turns a position back
// into a Kind, so the order must follow the enumerators' values.
constexpr std::array<std::string_view, 5> kKindNames = {"None", "Keyboard", "Custom", "Mouse",
                                                        "Media"};

// Scans all 256 bytes in ascending order and keeps those that is_valid accepts, so all() is sorted
// by byte. The array size must match the number of valid bytes: fewer would leave trailing default
// entries, and more would write past the end, which fails compilation in this constant expression.
constexpr std::array<KeyCode, 193> make_all() {
    std::array<KeyCode, 193> all{};
    std::size_t n = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (KeyCode::is_valid(static_cast<std::uint8_t>(byte))) {
            all[n++] = KeyCode::from_u8(static_cast<std::uint8_t>(byte));
        }
    }
    return all;
}

// Computed at compile time, so all() returns a reference to a ready-made static table.
constexpr std::array<KeyCode, 193> kAll = make_all();

}  // namespace

// Direct lookup by byte; a byte that has no name gives an empty view.
std::string_view KeyCode::name() const {
    return kNames[value()];
}

const std::array<KeyCode, 193>& KeyCode::all() {
    return kAll;
}

// Goes through pressed, so a modifier byte sets a bit in the modifier mask rather than filling a
// key slot, and bytes up to 0x03 give an empty report.
kbreport::KbReport KeyCode::to_report() const {
    kbreport::KbReport report;
    report.pressed(*this);
    return report;
}

std::string_view KeyValue::kind_name(Kind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

// Exact, case-sensitive match against kKindNames; the position found becomes the Kind.
std::optional<KeyValue::Kind> KeyValue::kind_from_name(std::string_view name) {
    const auto it = std::find(kKindNames.begin(), kKindNames.end(), name);
    if (it == kKindNames.end()) return std::nullopt;
    return static_cast<Kind>(it - kKindNames.begin());
}

}  // namespace quillon::keycode

namespace quillon::codec {

using keycode::KeyCode;
using keycode::KeyValue;
using Kind = keycode::KeyValue::Kind;

namespace {

// Used as the expected text when a KeyValue node has the wrong type or length.
constexpr std::string_view kKeyValueExpectation = "adjacently tagged enum KeyValue";
constexpr std::string_view kNoneContent = "unit variant KeyValue::None";

// Copies the byte of each entry of all(), keeping the ascending order, for the list in "expected
// one of" messages.
std::array<std::uint8_t, 193> valid_bytes() {
    std::array<std::uint8_t, 193> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = KeyCode::all()[i].value();
    return bytes;
}

// "invalid value: 165, expected one of: 0, 1, ..., 251"
std::string not_a_key_code(std::uint8_t byte) {
    // Built once, on the first such error, and then reused.
    static const std::array<std::uint8_t, 193> bytes = valid_bytes();
    return not_one_of(byte, bytes);
}

// Holds the same names as kKindNames; unknown_variant lists them as the accepted variants in the
// message.
std::string unknown_kind(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names = {"None", "Keyboard", "Custom", "Mouse",
                                                              "Media"};
    return unknown_variant(name, names);
}

// Builds Custom, Mouse and Media values from the raw kind number; their content byte is not
// checked against the key code table.
KeyValue with_content(Kind kind, std::uint8_t code) {
    return KeyValue::from_u8(static_cast<std::uint8_t>(kind), code);
}

// ---- JSON -------------------------------------------------------------------------------

bool json_content(const json::Node& node, Kind kind, KeyValue& out, json::Reader& r) {
    // None needs an explicit null as content, Keyboard needs a valid key code, and every other
    // kind takes any integer that reads as a u8.
    switch (kind) {
        case Kind::None:
            if (node.kind != json::Node::Kind::Null) return r.invalid_type(node, kNoneContent);
            out = KeyValue::none();
            return true;
        case Kind::Keyboard: {
            KeyCode code;
            if (!Codec<KeyCode>::read_json(node, code, r)) return false;
            out = KeyValue::keyboard(code);
            return true;
        }
        default: {
            std::uint8_t byte = 0;
            if (!json::read_integer(node, byte, r)) return false;
            out = with_content(kind, byte);
            return true;
        }
    }
}

// An unknown name is reported through custom, together with the list of known variants.
bool json_kind_name(const json::Node& at, std::string_view name, Kind& kind, json::Reader& r) {
    const auto found = KeyValue::kind_from_name(name);
    if (!found) return r.custom(at, unknown_kind(name));
    kind = *found;
    return true;
}

// The tag: a variant name, or the enumeration form {"Keyboard": null}.
bool json_tag(const json::Node& node, Kind& kind, json::Reader& r) {
    // The string form, e.g. "t": "Keyboard".
    if (node.kind == json::Node::Kind::String) return json_kind_name(node, node.string, kind, r);
    // Text mode reports a plain "expected value" at the offending position; other modes report the
    // type or shape mismatch.
    const bool text = r.mode() == json::Mode::Text;
    if (node.kind != json::Node::Kind::Object) {
        if (text) return r.fail("expected value", node.begin);
        return r.invalid_type(node, "string or map");
    }
    if (node.members.size() != 1) {
        // For an empty object the error points at its end; with two or more members it points at
        // the second member's value.
        if (text) {
            return r.fail("expected value",
                          node.members.empty() ? node.end : node.members[1].value.begin);
        }
        return r.fail("invalid value: map, expected map with a single key", node.end);
    }
    const json::Member& entry = node.members.front();
    // A bare node that carries only the key's end position, so an unknown-name error is located at
    // the key.
    json::Node key;
    key.end = entry.key_end;
    if (!json_kind_name(key, entry.key, kind, r)) return false;
    // The value inside the one-key object must be a unit, as in {"Keyboard": null}.
    return json::read_unit(entry.value, r);
}

// Accepts "t" and "c" in either order and skips any other key. When "c" comes first its node is
// held and decoded once the tag is known; e.g. {"c": 4, "t": "Keyboard"} holds 4, then decodes it
// as a key code after reading "t". A repeated "t" or "c" fails at that key.
bool json_object(const json::Node& node, KeyValue& out, json::Reader& r) {
    std::optional<Kind> tag;
    const json::Node* held = nullptr;
    bool has_content = false;
    KeyValue value;
    for (const json::Member& m : node.members) {
        if (m.key == "t") {
            if (tag) return r.fail(duplicate_field("t"), m.key_end);
            Kind kind{};
            if (!json_tag(m.value, kind, r)) return false;
            tag = kind;
            if (held != nullptr && !json_content(*held, kind, value, r)) return false;
        } else if (m.key == "c") {
            if (has_content) return r.fail(duplicate_field("c"), m.key_end);
            has_content = true;
            if (tag) {
                if (!json_content(m.value, *tag, value, r)) return false;
            } else {
                held = &m.value;
            }
        }
    }
    if (!tag) return r.fail(missing_field("t"), node.end);
    // Without "c" only None is valid, so {"t": "None"} and {"t": "None", "c": null} give the same
    // result.
    if (!has_content) {
        if (*tag != Kind::None) return r.fail(missing_field("c"), node.end);
        value = KeyValue::none();
    }
    out = value;
    return true;
}

// Reads the [name, content] form. Checks run in this order: empty array, tag type, tag name,
// missing content, content value, extra elements. So ["Bad"] reports the unknown name before the
// missing content, and ["Keyboard", 4, 5] fails on length only after 4 is decoded.
bool json_array(const json::Node& node, KeyValue& out, json::Reader& r) {
    if (node.items.empty()) return r.too_short(node, 0, kKeyValueExpectation);
    const json::Node& tag = node.items[0];
    if (tag.kind != json::Node::Kind::String) return r.invalid_type(tag, "variant identifier");
    Kind kind{};
    if (!json_kind_name(tag, tag.string, kind, r)) return false;
    if (node.items.size() < 2) return r.too_short(node, 1, kKeyValueExpectation);
    KeyValue value;
    if (!json_content(node.items[1], kind, value, r)) return false;
    if (node.items.size() > 2) return r.too_long(node, 2);
    out = value;
    return true;
}

// ---- TOML -------------------------------------------------------------------------------

bool toml_content(const ::toml::node& node, Kind kind, KeyValue& out, toml::Reader& r) {
    // Mirrors json_content, except that a None content is always rejected.
    switch (kind) {
        case Kind::None:
            // TOML has no null: a `None` is read only without "c".
            return r.invalid_type(node, kNoneContent);
        case Kind::Keyboard: {
            KeyCode code;
            if (!Codec<KeyCode>::read_toml(node, code, r)) return false;
            out = KeyValue::keyboard(code);
            return true;
        }
        default: {
            std::uint8_t byte = 0;
            if (!toml::read_integer(node, byte, r)) return false;
            out = with_content(kind, byte);
            return true;
        }
    }
}

// An unknown name is reported through fail at the node's source region.
bool toml_kind_name(const ::toml::node& at, std::string_view name, Kind& kind, toml::Reader& r) {
    const auto found = KeyValue::kind_from_name(name);
    if (!found) return r.fail(at, unknown_kind(name));
    kind = *found;
    return true;
}

// The tag: a variant name, or the enumeration form { Keyboard = {} }.
bool toml_tag(const ::toml::node& node, Kind& kind, toml::Reader& r) {
    // The string form, t = "Keyboard".
    if (const auto* s = node.as_string()) return toml_kind_name(node, s->get(), kind, r);
    const auto* table = node.as_table();
    if (table == nullptr) return r.fail(node, "wanted string or table");
    // The table form must hold exactly one key, and the messages tell an empty table apart from an
    // oversized one.
    if (table->empty()) return r.fail(node, "wanted exactly 1 element, found 0 elements");
    if (table->size() > 1) return r.fail(node, "wanted exactly 1 element, more than 1 element");
    const auto entry = table->begin();  // its proxy lives in the iterator
    // The key has no node of its own here, so name errors are located at the whole tag table.
    if (!toml_kind_name(node, entry->first.str(), kind, r)) return false;
    const auto* unit = entry->second.as_table();
    // The inner value must be an empty table, e.g. t = { Keyboard = {} }; anything else is not a
    // unit.
    if (unit == nullptr || !unit->empty()) return r.invalid_type(entry->second, "unit");
    return true;
}

// Mirrors json_object: "t" and "c" may come in either order, and other keys are skipped. No
// duplicate check is made, since a TOML table holds each key once. On failure the key being read
// goes onto the error path, so a bad content value reports (key c).
bool toml_table(const ::toml::node& node, const ::toml::table& table, KeyValue& out,
                toml::Reader& r) {
    std::optional<Kind> tag;
    const ::toml::node* held = nullptr;
    bool has_content = false;
    KeyValue value;
    // Walking the entries in document order lets a "c" written before "t" be held, as in JSON, and
    // makes the first error reported the first one in the file.
    for (const auto& [key, child] : toml::entries_in_order(table)) {
        if (key->str() == "t") {
            Kind kind{};
            if (!toml_tag(*child, kind, r)) {
                r.enter_failed_key("t");
                return false;
            }
            tag = kind;
            // The held content sat under "c", so that key goes on the path even though "t" was the
            // key just read.
            if (held != nullptr && !toml_content(*held, kind, value, r)) {
                r.enter_failed_key("c");
                return false;
            }
        } else if (key->str() == "c") {
            has_content = true;
            if (tag) {
                if (!toml_content(*child, *tag, value, r)) {
                    r.enter_failed_key("c");
                    return false;
                }
            } else {
                held = child;
            }
        }
    }
    // Missing-field errors are located at the whole table.
    if (!tag) return r.fail(node, missing_field("t"));
    if (!has_content) {
        if (*tag != Kind::None) return r.fail(node, missing_field("c"));
        value = KeyValue::none();
    }
    out = value;
    return true;
}

bool toml_array(const ::toml::node& node, const ::toml::array& array, KeyValue& out,
                toml::Reader& r) {
    // Reads the [name, content] form, e.g. ["Keyboard", 4], and locates each error at the array or
    // at the element at fault.
    if (array.empty()) return r.fail(node, invalid_length(0, kKeyValueExpectation));
    const ::toml::node& tag = *array.get(0);
    const auto* name = tag.as_string();
    if (name == nullptr) return r.invalid_type(tag, "variant identifier");
    Kind kind{};
    if (!toml_kind_name(tag, name->get(), kind, r)) return false;
    if (array.size() < 2) return r.fail(node, invalid_length(1, kKeyValueExpectation));
    KeyValue value;
    if (!toml_content(*array.get(1), kind, value, r)) return false;
    out = value;
    return true;
}

}  // namespace

// ---- KeyCode ----------------------------------------------------------------------------

bool Codec<KeyCode>::read_json(const json::Node& node, KeyCode& out, json::Reader& r) {
    // Read as a u8 first, so an out-of-range integer fails in read_integer before the key code
    // check.
    std::uint8_t byte = 0;
    if (!json::read_integer(node, byte, r)) return false;
    const auto code = KeyCode::try_from_u8(byte);
    if (!code) return r.custom(node, not_a_key_code(byte));
    out = *code;
    return true;
}

// Written as the plain byte number, which read_json accepts back.
void Codec<KeyCode>::write_json(std::string& out, KeyCode value) {
    json::write_unsigned(out, value.value());
}

bool Codec<KeyCode>::read_toml(const ::toml::node& node, KeyCode& out, toml::Reader& r) {
    std::uint8_t byte = 0;
    if (!toml::read_integer(node, byte, r)) return false;
    const auto code = KeyCode::try_from_u8(byte);
    if (!code) return r.fail(node, not_a_key_code(byte));
    out = *code;
    return true;
}

toml::Value Codec<KeyCode>::to_toml(KeyCode value) {
    return toml::Value::integer(value.value());
}

// The debug form is the variant name taken from the byte table.
void Codec<KeyCode>::debug(std::string& out, KeyCode value) {
    out += value.name();
}

// ---- KeyValue ---------------------------------------------------------------------------

bool Codec<KeyValue>::read_json(const json::Node& node, KeyValue& out, json::Reader& r) {
    // Only objects and arrays are accepted here; a bare string is a type error, even though the
    // tag inside may be a string.
    switch (node.kind) {
        case json::Node::Kind::Object:
            return json_object(node, out, r);
        case json::Node::Kind::Array:
            return json_array(node, out, r);
        default:
            return r.invalid_type(node, kKeyValueExpectation);
    }
}

void Codec<KeyValue>::write_json(std::string& out, KeyValue value) {
    // Always writes the object form with "t" first. None omits "c", and other kinds write their
    // content byte, e.g. {"t":"Mouse","c":1}.
    out += "{\"t\":";
    json::write_string(out, KeyValue::kind_name(value.kind()));
    if (value.kind() != Kind::None) {
        out += ",\"c\":";
        json::write_unsigned(out, value.code());
    }
    out += '}';
}

bool Codec<KeyValue>::read_toml(const ::toml::node& node, KeyValue& out, toml::Reader& r) {
    // Tables and arrays mirror the JSON object and array forms.
    if (const auto* table = node.as_table()) return toml_table(node, *table, out, r);
    if (const auto* array = node.as_array()) return toml_array(node, *array, out, r);
    // A date or time reads as a table whose only key is neither "t" nor "c".
    if (toml::is_date_or_time(node)) return r.fail(node, missing_field("t"));
    return r.invalid_type(node, kKeyValueExpectation);
}

toml::Value Codec<KeyValue>::to_toml(KeyValue value) {
    // "t" is pushed before "c", so layout emits them in that order.
    toml::Value table = toml::Value::make_table();
    table.table.push_back({"t", toml::Value::string(KeyValue::kind_name(value.kind()))});
    if (value.kind() != Kind::None) {
        table.table.push_back({"c", toml::Value::integer(value.code())});
    }
    return table;
}

// Keyboard content is shown by its key code name and other kinds by number, e.g. Mouse(1); None
// gets no parentheses.
void Codec<KeyValue>::debug(std::string& out, KeyValue value) {
    out += KeyValue::kind_name(value.kind());
    switch (value.kind()) {
        case Kind::None:
            return;
        case Kind::Keyboard:
            out += '(';
            out += value.key_code().name();
            out += ')';
            return;
        default:
            out += '(';
            out += std::to_string(value.code());
            out += ')';
    }
}

}  // namespace quillon::codec
