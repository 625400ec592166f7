/*
 * Writes a float's debug text: NaN and the infinities get fixed spellings, every other value its
 * plain decimal form.
 */
#include "quillon/codec/codec.hpp"

#include <cmath>

namespace quillon::codec {

void Codec<float>::debug(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        out += plain_decimal(value);
    }
}

}  // namespace quillon::codec
