#pragma once
// The commands of the second-generation keypads (4-key, SE v2, SE v2.1), one body for the three
// families. A family supplies its traits:
//
//   struct Family {
//       using Driver;                 // quillon4k::quillon::Quillon<HidDevice>, ...
//       using Key; using Light;       // interface form of the records
//       static constexpr std::string_view kLogTarget;   // "quillon_configurator::cmd4k"
//       static constexpr auto probe = &probe::probe_4k;
//   };
//
// Every command with a slot follows the family command pattern; the records move between the
// interface form and the driver's caches (device form). Nothing is kept between calls but what
// the driver holds.

#include "quillon_configurator/commands/common.hpp"

namespace quillon_configurator::commands {

template <class Family>
struct KeypadCommands : FamilyCommands<Family> {
    using Base = FamilyCommands<Family>;
    using typename Base::Driver;
    using typename Base::Slot;
    using Key = typename Family::Key;
    using Light = typename Family::Light;
    using CborKey = typename Driver::Keyboard;
    using CborLight = typename Driver::Light;
    using DebugValues = typename Driver::DebugValues;
    using E = quillon::error::Result<void>;

    static error::Result<Key> get_key_config(Slot& slot) {
        return family_command(slot, [](Driver& d) -> quillon::error::Result<Key> {
            if (auto r = d.load_key_config(); !r) return std::unexpected(r.error());
            return Key::try_from(*d.key_cache);
        });
    }

    static error::Result<void> set_key_config(Slot& slot, const Key& config) {
        return family_command(slot, [&](Driver& d) {
            d.key_cache = CborKey::from(config);
            return d.set_key_config();
        });
    }

    static error::Result<Light> get_light_config(Slot& slot) {
        return family_command(slot, [](Driver& d) -> quillon::error::Result<Light> {
            if (auto r = d.load_light_config(); !r) return std::unexpected(r.error());
            return Light::try_from(*d.light_cache);
        });
    }

    static error::Result<void> set_light_config(Slot& slot, const Light& config) {
        return family_command(slot, [&](Driver& d) {
            d.light_cache = CborLight::from(config);
            return d.set_light_config();
        });
    }

    /// Hall calibration, key configuration, light configuration: the first failure ends it.
    static error::Result<void> clear_config(Slot& slot) {
        return family_command(slot, [](Driver& d) -> E {
            if (auto r = d.clear_hall_config(); !r) return r;
            if (auto r = d.clear_key_config(); !r) return r;
            return d.clear_light_config();
        });
    }

    static error::Result<DebugValues> get_debug_value(Slot& slot) {
        return family_command(slot, [](Driver& d) { return d.get_debug_value(); });
    }

    /// The defaults of the device form in interface form; converting them never fails.
    static Key default_key() {
        auto key = Key::try_from(CborKey{});
        if (!key) broken_invariant("the default key configuration does not convert");
        return *key;
    }
    static Light default_light() {
        auto light = Light::try_from(CborLight{});
        if (!light) broken_invariant("the default light configuration does not convert");
        return *light;
    }
};

}  // namespace quillon_configurator::commands
