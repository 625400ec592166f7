/*
 * Wraps the HID library's start-up and device listing. HidContext initialises the library,
 * throwing with the library's error text on failure, then keeps a snapshot of every device.
 * Enumeration owns the list returned by hid_enumerate, keeps pointers to its records, and frees
 * the list exactly once, including when a new list is move-assigned over it.
 */
#include "quillon_configurator/state.hpp"

#include <stdexcept>

namespace quillon_configurator::state {

Enumeration::Enumeration(hid_device_info* head) : head_(head) {
    for (const hid_device_info* r = head_; r != nullptr; r = r->next)
        records_.push_back(r);
}

Enumeration Enumeration::all() {
    return Enumeration(hid_enumerate(0, 0));
}

Enumeration& Enumeration::operator=(Enumeration&& other) noexcept {
    if (this != &other) {
        if (head_ != nullptr) hid_free_enumeration(head_);
        head_ = std::exchange(other.head_, nullptr);
        records_ = std::move(other.records_);
    }
    return *this;
}

Enumeration::~Enumeration() {
    if (head_ != nullptr) hid_free_enumeration(head_);
}

HidContext::HidContext() {
    if (hid_init() != 0) {
        const wchar_t* text = hid_error(nullptr);
        throw std::runtime_error(
            "cannot initialise the HID library: " +
            (text != nullptr ? device::narrow(text) : std::string("unknown error")));
    }
    enumeration_ = Enumeration::all();
}

}  // namespace quillon_configurator::state
