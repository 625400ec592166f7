#pragma once
// The commands the Tarn60 keyboard and the V3 keypad share (they speak one protocol): the
// configuration save and clear, calibration, the key-state, raw-value, calibration-state and
// hall-calibration reads, one part of the live values, reset and erase. The family supplies
// the traits of FamilyCommands.

#include <cstdint>
#include <span>
#include <vector>

#include "quillon_configurator/commands/common.hpp"

namespace quillon_configurator::commands {

template <class Family>
struct LarkspireCommands : FamilyCommands<Family> {
    using Base = FamilyCommands<Family>;
    using typename Base::Driver;
    using typename Base::Slot;

    /// Hall calibration, then key configuration: the first failure ends it.
    static error::Result<void> clear_config(Slot& slot) {
        return family_command(slot, [](Driver& d) -> quillon::error::Result<void> {
            if (auto r = d.clear_hall_config(); !r) return r;
            return d.clear_key_config();
        });
    }

    /// The calibration request carries these bytes, in order (none: an empty payload).
    static error::Result<void> calibration_key(Slot& slot, std::span<const std::uint8_t> keys) {
        return family_command(slot, [&](Driver& d) { return d.calibration_key(keys); });
    }

    static auto get_debug_value_part(Slot& slot, std::uint8_t index) {
        return family_command(slot, [&](Driver& d) { return d.get_debug_value_part(index); });
    }
};

}  // namespace quillon_configurator::commands
