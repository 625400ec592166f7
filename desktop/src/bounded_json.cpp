#include "bounded_json.hpp"

namespace desktop::detail {

BoundedJson parse_bounded(std::string_view text, int members) {
    using json = nlohmann::json;
    BoundedJson out;
    std::string key;
    // The depth an event reports is the number of arrays and objects around it.
    auto bound = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == members) key = parsed.get<std::string>();
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (!opens || depth < members + kValueDepth) return true;
        if (!out.too_deep) out.too_deep = key;
        return false;
    };
    out.value = json::parse(text, bound, false);
    return out;
}

}  // namespace desktop::detail
