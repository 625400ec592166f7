#pragma once

#include "quillon/keypad.hpp"

namespace quillon4k::packet_id {

/// The keypad protocol's packet identifiers (the same table for every second-generation keypad).
using PacketID = quillon::keypad::PacketID;
using quillon::keypad::packet_id_from_i64;

}  // namespace quillon4k::packet_id
