// Fuzz target: reply handling of the keypad, Tarn60 keyboard and V3 keypad drivers. The input is
// what a device sends: its first byte picks the family and the operations, the rest is cut into
// 64-byte input reports (the last one shorter), handed out one by one; when they run out the device
// is silent. Framing, continuation requests, the resynchronisation after an abandoned reply, the
// reply check, the status, live-value, name and version decoders and the configuration loads must
// answer a value or a device error, never crash; a loaded configuration encodes to a blob that
// loads to it again.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "larkspire/larkspire.hpp"
#include "quillon/keypad_driver.hpp"
#include "quillon3k/quillon.hpp"
#include "quillon4k/quillon.hpp"
#include "quillonv21se/quillon.hpp"
#include "quillonv3/larkspire.hpp"

namespace {

namespace error = quillon::error;

/// A device that plays the fuzzer's bytes as its input reports and takes every output report.
class FuzzDevice {
  public:
    explicit FuzzDevice(std::span<const std::uint8_t> input) : input_(input) {}

    error::Result<std::size_t> write(std::span<const std::uint8_t> report) {
        ++writes_;
        if (fail_write_ != 0 && writes_ == fail_write_) return error::fail(error::Disconnect{});
        return report.size();
    }
    error::Result<std::size_t> read(std::span<std::uint8_t> buf) { return read_timeout(buf, -1); }
    error::Result<std::size_t> read_timeout(std::span<std::uint8_t> buf, std::int32_t) {
        if (input_.empty()) return std::size_t{0};
        const std::size_t n = std::min({input_.size(), buf.size(), std::size_t{64}});
        std::copy_n(input_.begin(), n, buf.begin());
        input_ = input_.subspan(n);
        return n;
    }
    error::Result<void> clear_buffer() { return {}; }

    void fail_write_at(std::size_t k) { fail_write_ = k; }

  private:
    std::span<const std::uint8_t> input_;
    std::size_t writes_ = 0;
    std::size_t fail_write_ = 0;
};

void no_pause(std::chrono::milliseconds) {}

quillon::keypad::Timing fuzz_timing() {
    quillon::keypad::Timing t;
    t.pause = &no_pause;
    t.reply_timeout_ms = 1;
    t.ping_timeout_ms = 1;
    return t;
}

/// A driver over the fuzzer's reports; with the top bit of `ops` a write early on fails.
template <class Driver>
Driver make_driver(std::uint8_t ops, std::span<const std::uint8_t> input) {
    FuzzDevice device(input);
    if ((ops & 0x80) != 0) device.fail_write_at(2 + (ops & 0x03));
    return Driver(std::move(device), fuzz_timing());
}

template <class Driver, class Encode>
void run(std::uint8_t ops, std::span<const std::uint8_t> input, Encode encode) {
    auto d = make_driver<Driver>(ops, input);
    // Three operations in a row, so that an abandoned reply is followed by a resynchronisation.
    for (int round = 0; round < 3; ++round) {
        switch ((ops >> (round * 2)) % 8) {
            case 0:
                (void)d.ping();
                break;
            case 1:
                if (d.get_device_name() && !d.device_name) std::abort();
                (void)d.get_firmware_version();
                break;
            case 2:
                (void)d.get_status();
                break;
            case 3:
                (void)d.get_debug_value();
                break;
            case 4:
                if (d.load_key_config()) {
                    if (!d.key_cache) std::abort();
                    (void)encode(*d.key_cache);
                    (void)d.set_key_config();
                }
                break;
            case 5:
                if (d.load_light_config()) (void)d.set_light_config();
                break;
            case 6:
                (void)d.erase_firmware();
                break;
            default:
                (void)d.calibration_key();
                break;
        }
    }
}

/// The operations both keyboard-family drivers have.
template <class Driver>
void run_common(Driver& d, int op) {
    switch (op) {
        case 0:
            (void)d.ping();
            break;
        case 1:
            if (d.get_device_name() && !d.device_name) std::abort();
            (void)d.get_firmware_version();
            break;
        case 2:
            (void)d.get_status();
            break;
        case 3:
            (void)d.get_keystates();
            (void)d.get_key_calibrate_status();
            break;
        case 4:
            (void)d.get_keyvalues();
            (void)d.get_hall_config();
            break;
        case 5:
            (void)d.get_debug_value_part(0);
            break;
        case 6:
            (void)d.calibration_key(std::array<std::uint8_t, 2>{1, 2});
            break;
        default:
            (void)d.erase_firmware();
            break;
    }
}

void run_keyboard(std::uint8_t ops, std::span<const std::uint8_t> input) {
    auto d = make_driver<larkspire::larkspire::Larkspire<FuzzDevice>>(ops, input);
    for (int round = 0; round < 3; ++round) {
        const int op = (ops >> (round * 2)) % 8;
        if (op == 5 && round == 0) {
            (void)d.get_debug_value();
        } else if (op == 7 && round == 1) {
            // A load (the version first) and, when it decodes, the same record sent back.
            auto config = d.load_key_config();
            if (config) (void)d.set_key_config(*config);
        } else {
            run_common(d, op);
        }
    }
}

void run_v3(std::uint8_t ops, std::span<const std::uint8_t> input) {
    auto d = make_driver<quillonv3::larkspire::QuillonV3<FuzzDevice>>(ops, input);
    for (int round = 0; round < 3; ++round) {
        const int op = (ops >> (round * 2)) % 8;
        if (op == 7 && round == 1) {
            const auto before = d.key_cache;
            if (d.load_key_config()) {
                if (!d.key_cache) std::abort();
                (void)d.set_key_config();
            } else if (d.key_cache != before) {
                std::abort();  // a failed load keeps the cache
            }
        } else {
            run_common(d, op);
        }
    }
}

template <class Record, class Decode>
void round_trip(const Record& record, Decode decode, std::span<const std::uint8_t> blob) {
    auto again = decode(blob);
    if (!again || !(*again == record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t family = data[0] % 5;
    const std::uint8_t ops = data[1];
    const std::span<const std::uint8_t> input(data + 2, size - 2);
    // Some inputs with the debug logs on, so that their dumps are built and formatted too.
    quillon::log::set_level((data[0] & 0x80) != 0 ? quillon::log::Level::debug
                                                  : quillon::log::Level::info);
    switch (family) {
        case 0:
            run<quillon4k::quillon::Quillon<FuzzDevice>>(ops, input, [](const auto& k) {
                const auto blob = quillon4k::cbor::to_cbor(k);
                round_trip(k, quillon4k::cbor::keyboard_from_cbor, blob);
                return blob;
            });
            break;
        case 1:
            run<quillon3k::quillon::Quillon<FuzzDevice>>(ops, input, [](const auto& k) {
                const auto blob = quillon3k::cbor::to_cbor(k);
                round_trip(k, quillon3k::cbor::keyboard_from_cbor, blob);
                return blob;
            });
            break;
        case 3:
            run_keyboard(ops, input);
            break;
        case 4:
            run_v3(ops, input);
            break;
        default:
            run<quillonv21se::quillon::Quillon<FuzzDevice>>(ops, input, [](const auto& k) {
                const auto blob = quillonv21se::cbor::to_cbor(k);
                round_trip(k, quillonv21se::cbor::keyboard_from_cbor, blob);
                return blob;
            });
            break;
    }
    return 0;
}
