#pragma once
// Key codes and key values: what a key of a keypad or of the keyboard sends.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quillon::kbreport {
struct KbReport;
}

namespace quillon::keycode {

/// One key of a keyboard report: a usage of the keyboard page (0x00 to 0xA4), a modifier
/// (0xE0 to 0xE7) or a media code (0xE8 to 0xFB). Holds only these 193 values.
class KeyCode {
  public:
    enum class Code : std::uint8_t {
        None = 0x00,
        ErrorRollOver = 0x01,
        PostFail = 0x02,
        ErrorUndefined = 0x03,
        A = 0x04,
        B = 0x05,
        C = 0x06,
        D = 0x07,
        E = 0x08,
        F = 0x09,
        G = 0x0A,
        H = 0x0B,
        I = 0x0C,
        J = 0x0D,
        K = 0x0E,
        L = 0x0F,
        M = 0x10,
        N = 0x11,
        O = 0x12,
        P = 0x13,
        Q = 0x14,
        R = 0x15,
        S = 0x16,
        T = 0x17,
        U = 0x18,
        V = 0x19,
        W = 0x1A,
        X = 0x1B,
        Y = 0x1C,
        Z = 0x1D,
        Kb1 = 0x1E,
        Kb2 = 0x1F,
        Kb3 = 0x20,
        Kb4 = 0x21,
        Kb5 = 0x22,
        Kb6 = 0x23,
        Kb7 = 0x24,
        Kb8 = 0x25,
        Kb9 = 0x26,
        Kb0 = 0x27,
        Enter = 0x28,
        Escape = 0x29,
        BSpace = 0x2A,
        Tab = 0x2B,
        Space = 0x2C,
        Minus = 0x2D,
        Equal = 0x2E,
        LBracket = 0x2F,
        RBracket = 0x30,
        Bslash = 0x31,
        NonUsHash = 0x32,
        SColon = 0x33,
        Quote = 0x34,
        Grave = 0x35,
        Comma = 0x36,
        Dot = 0x37,
        Slash = 0x38,
        CapsLock = 0x39,
        F1 = 0x3A,
        F2 = 0x3B,
        F3 = 0x3C,
        F4 = 0x3D,
        F5 = 0x3E,
        F6 = 0x3F,
        F7 = 0x40,
        F8 = 0x41,
        F9 = 0x42,
        F10 = 0x43,
        F11 = 0x44,
        F12 = 0x45,
        PScreen = 0x46,
        ScrollLock = 0x47,
        Pause = 0x48,
        Insert = 0x49,
        Home = 0x4A,
        PgUp = 0x4B,
        Delete = 0x4C,
        End = 0x4D,
        PgDown = 0x4E,
        Right = 0x4F,
        Left = 0x50,
        Down = 0x51,
        Up = 0x52,
        NumLock = 0x53,
        KpSlash = 0x54,
        KpAsterisk = 0x55,
        KpMinus = 0x56,
        KpPlus = 0x57,
        KpEnter = 0x58,
        Kp1 = 0x59,
        Kp2 = 0x5A,
        Kp3 = 0x5B,
        Kp4 = 0x5C,
        Kp5 = 0x5D,
        Kp6 = 0x5E,
        Kp7 = 0x5F,
        Kp8 = 0x60,
        Kp9 = 0x61,
        Kp0 = 0x62,
        KpDot = 0x63,
        NonUsBslash = 0x64,
        Application = 0x65,
        Power = 0x66,
        KpEqual = 0x67,
        F13 = 0x68,
        F14 = 0x69,
        F15 = 0x6A,
        F16 = 0x6B,
        F17 = 0x6C,
        F18 = 0x6D,
        F19 = 0x6E,
        F20 = 0x6F,
        F21 = 0x70,
        F22 = 0x71,
        F23 = 0x72,
        F24 = 0x73,
        Execute = 0x74,
        Help = 0x75,
        Menu = 0x76,
        Select = 0x77,
        Stop = 0x78,
        Again = 0x79,
        Undo = 0x7A,
        Cut = 0x7B,
        Copy = 0x7C,
        Paste = 0x7D,
        Find = 0x7E,
        Mute = 0x7F,
        VolUp = 0x80,
        VolDown = 0x81,
        LockingCapsLock = 0x82,
        LockingNumLock = 0x83,
        LockingScrollLock = 0x84,
        KpComma = 0x85,
        KpEqualSign = 0x86,
        Intl1 = 0x87,
        Intl2 = 0x88,
        Intl3 = 0x89,
        Intl4 = 0x8A,
        Intl5 = 0x8B,
        Intl6 = 0x8C,
        Intl7 = 0x8D,
        Intl8 = 0x8E,
        Intl9 = 0x8F,
        Lang1 = 0x90,
        Lang2 = 0x91,
        Lang3 = 0x92,
        Lang4 = 0x93,
        Lang5 = 0x94,
        Lang6 = 0x95,
        Lang7 = 0x96,
        Lang8 = 0x97,
        Lang9 = 0x98,
        AltErase = 0x99,
        SysReq = 0x9A,
        Cancel = 0x9B,
        Clear = 0x9C,
        Prior = 0x9D,
        Return = 0x9E,
        Separator = 0x9F,
        Out = 0xA0,
        Oper = 0xA1,
        ClearAgain = 0xA2,
        CrSel = 0xA3,
        ExSel = 0xA4,
        LCtrl = 0xE0,
        LShift = 0xE1,
        LAlt = 0xE2,
        LGui = 0xE3,
        RCtrl = 0xE4,
        RShift = 0xE5,
        RAlt = 0xE6,
        RGui = 0xE7,
        MediaPlayPause = 0xE8,
        MediaStopCD = 0xE9,
        MediaPreviousSong = 0xEA,
        MediaNextSong = 0xEB,
        MediaEjectCD = 0xEC,
        MediaVolUp = 0xED,
        MediaVolDown = 0xEE,
        MediaMute = 0xEF,
        MediaWWW = 0xF0,
        MediaBack = 0xF1,
        MediaForward = 0xF2,
        MediaStop = 0xF3,
        MediaFind = 0xF4,
        MediaScrollUp = 0xF5,
        MediaScrollDown = 0xF6,
        MediaEdit = 0xF7,
        MediaSleep = 0xF8,
        MediaCoffee = 0xF9,
        MediaRefresh = 0xFA,
        MediaCalc = 0xFB,
    };
    using enum Code;

    constexpr KeyCode() = default;
    constexpr KeyCode(Code code) : code_(code) {}  // NOLINT(google-explicit-constructor)

    /// Whether the byte is one of the 193 key codes.
    static constexpr bool is_valid(std::uint8_t byte) {
        return byte <= 0xA4 || (byte >= 0xE0 && byte <= 0xFB);
    }
    /// The key code of the byte, or nothing when it is no key code.
    static constexpr std::optional<KeyCode> try_from_u8(std::uint8_t byte) {
        if (!is_valid(byte)) return std::nullopt;
        return KeyCode(static_cast<Code>(byte));
    }
    /// The key code of the byte; every byte that is no key code becomes `None`.
    static constexpr KeyCode from_u8(std::uint8_t byte) {
        return is_valid(byte) ? KeyCode(static_cast<Code>(byte)) : KeyCode();
    }

    constexpr std::uint8_t value() const { return static_cast<std::uint8_t>(code_); }
    constexpr Code code() const { return code_; }
    /// The variant name, such as "A", "LCtrl" or "MediaCalc".
    std::string_view name() const;
    /// The report that sends this one key: empty for 0x00 to 0x03, the modifier bit for the
    /// modifiers, otherwise the code in the first slot.
    kbreport::KbReport to_report() const;

    /// The 193 valid values in ascending order.
    static const std::array<KeyCode, 193>& all();

    constexpr bool operator==(const KeyCode&) const = default;

  private:
    Code code_ = Code::None;
};

/// What a key sends: nothing, a keyboard key, or a custom, mouse or media code of one byte.
/// The kind is also the kind byte on the device and the order of the variant names.
class KeyValue {
  public:
    enum class Kind : std::uint8_t { None = 0, Keyboard = 1, Custom = 2, Mouse = 3, Media = 4 };

    constexpr KeyValue() = default;
    static constexpr KeyValue none() { return {}; }
    static constexpr KeyValue keyboard(KeyCode code) {
        return KeyValue(Kind::Keyboard, code.value());
    }
    static constexpr KeyValue custom(std::uint8_t code) { return KeyValue(Kind::Custom, code); }
    static constexpr KeyValue mouse(std::uint8_t code) { return KeyValue(Kind::Mouse, code); }
    static constexpr KeyValue media(std::uint8_t code) { return KeyValue(Kind::Media, code); }

    /// Kind 1: `Keyboard` of `KeyCode::from_u8(value)`; kinds 2 to 4: the byte unchanged;
    /// kind 0 and every other kind: `None`.
    static constexpr KeyValue from_u8(std::uint8_t kind, std::uint8_t value) {
        switch (kind) {
            case 1:
                return keyboard(KeyCode::from_u8(value));
            case 2:
                return custom(value);
            case 3:
                return mouse(value);
            case 4:
                return media(value);
            default:
                return none();
        }
    }
    /// The device form: (kind, code); `None` gives (0, 0).
    constexpr std::pair<std::uint8_t, std::uint8_t> to_u8() const {
        return {static_cast<std::uint8_t>(kind_), code_};
    }

    constexpr Kind kind() const { return kind_; }
    /// The content byte: the key code for `Keyboard`, 0 for `None`.
    constexpr std::uint8_t code() const { return code_; }
    /// The key code of a `Keyboard` value.
    constexpr KeyCode key_code() const { return KeyCode::from_u8(code_); }

    /// The variant name: "None", "Keyboard", "Custom", "Mouse" or "Media".
    static std::string_view kind_name(Kind kind);
    /// The kind whose variant name this is (compared exactly).
    static std::optional<Kind> kind_from_name(std::string_view name);

    constexpr bool operator==(const KeyValue&) const = default;

  private:
    constexpr KeyValue(Kind kind, std::uint8_t code) : kind_(kind), code_(code) {}

    Kind kind_ = Kind::None;
    std::uint8_t code_ = 0;
};

}  // namespace quillon::keycode

// ---- encodings ------------------------------------------------------------------------------
// A key code is its number in JSON and TOML; reading refuses a byte that is no key code.
// A key value is {"t": variant name, "c": number} ("c" absent for `None`) in JSON, and the
// same table in TOML; it is also read from [tag, content] and with the tag given as
// {"Keyboard": null}. Neither has a CBOR form of its own.

#include "quillon/codec/codec.hpp"

namespace quillon::codec {

template <>
struct Codec<keycode::KeyCode> {
    static bool read_json(const json::Node& node, keycode::KeyCode& out, json::Reader& r);
    static void write_json(std::string& out, keycode::KeyCode value);
    static bool read_toml(const ::toml::node& node, keycode::KeyCode& out, toml::Reader& r);
    static toml::Value to_toml(keycode::KeyCode value);
    static void debug(std::string& out, keycode::KeyCode value);
};

template <>
struct Codec<keycode::KeyValue> {
    static bool read_json(const json::Node& node, keycode::KeyValue& out, json::Reader& r);
    static void write_json(std::string& out, keycode::KeyValue value);
    static bool read_toml(const ::toml::node& node, keycode::KeyValue& out, toml::Reader& r);
    static toml::Value to_toml(keycode::KeyValue value);
    static void debug(std::string& out, keycode::KeyValue value);
};

}  // namespace quillon::codec
