/*
 * Picks the unit from a list of chips by the given choice, puts that choice into words, and fills
 * values into message patterns.
 */
#include "device.h"

#include <algorithm>

namespace corvane {

std::string DeviceChoice::Describe() const
{
    switch (by) {
    case By::First:
        return "the first FTDI chip";
    case By::Index:
        return "FTDI chip " + std::to_string(index);
    case By::Serial:
        return "serial number " + serial;
    case By::Port:
        return "port " + port;
    }
    return {};
}

std::optional<DeviceInfo> ChooseDevice(const std::vector<DeviceInfo>& devices, const DeviceChoice& choice)
{
    // Returns a copy of the first match in list order, so of two chips with the same serial number
    // the earlier one is taken.
    auto find = [&](auto matches) -> std::optional<DeviceInfo> {
        const auto it = std::find_if(devices.begin(), devices.end(), matches);
        if (it == devices.end())
            return std::nullopt;
        return *it;
    };
    switch (choice.by) {
    case DeviceChoice::By::First:
        return find([](const DeviceInfo&) { return true; });
    case DeviceChoice::By::Index:
        return find([&](const DeviceInfo& d) { return d.index == choice.index; });
    case DeviceChoice::By::Serial:
        // A chip listed without a serial number never matches, not even a choice whose serial is
        // empty.
        return find([&](const DeviceInfo& d) { return !d.serialNumber.empty() && d.serialNumber == choice.serial; });
    case DeviceChoice::By::Port:
        // The listed entry is preferred, as it carries the chip's ids, bus path and driver; only
        // an unlisted port gets the bare entry below.
        if (auto listed = find([&](const DeviceInfo& d) { return d.port == choice.port; }))
            return listed;
        DeviceInfo named;
        named.port = choice.port;
        named.driver = "serial";
        return named;
    }
    return std::nullopt;
}

std::string FillText(const QString& pattern, std::initializer_list<std::string_view> values)
{
    const std::string text = pattern.toStdString();
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Wraps to a huge number when next is below '1'; the range test on next rejects that case.
        // With two values, "%2" takes the second and "%3" stays as written. Inserted values are
        // not scanned again.
        const std::size_t n = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && n < values.size()) {
            filled += values.begin()[n];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

} // namespace corvane
