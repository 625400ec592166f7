/*
 * Gives each key state a display name.
 */
#include "quillon/models.hpp"

namespace quillon::models {

std::string_view key_state_name(KeyState state) {
    switch (state) {
        case KeyState::Pressed:
            return "Pressed";
        case KeyState::Released:
            return "Released";
        case KeyState::Calibrating:
            return "Calibrating";
    }
    // A value outside the three enumerators also reads as "Pressed".
    return "Pressed";
}

}  // namespace quillon::models
