/*
 * Turns the link's port states, warnings and driver failures into the texts the user sees.
 * reportText() chooses by what the report holds: a warning goes to warningText(), a driver failure
 * to driverErrorText(), which looks its status up in a table by number. No state is kept between
 * calls.
 */
#include "link_texts/link_texts.h"

#include <iterator>
#include <type_traits>

namespace druvin {

namespace {

// Indexed by D2XX status.
const char *const DriverStatusTexts[] = {
    "",
    " - Invalid Handle...",
    " - Device Not Found....",
    " - Device Not Opened...",
    " Нет связи с портом !",
    " - Insufficient Resources...",
    " - Invalid Parameter ...",
    " - Invalid baud rate ...",
    " Device not opened for erase  ...",
    " Device not opened for write ...",
    " - Failed to write ...",
    " - EEPROM read Failed ...",
    " - EEPROM write failed ...",
    " - EEPROM erase failed ...",
    " - EEPROM not present ...",
    " - EEPROM not programmed ...",
    " - invalid Arguments ...",
    " - other error  ...",
};
constexpr std::uint32_t LostLinkStatus = 4;

} // namespace

using link::DriverFailure;
using link::PortStatus;
using link::PortWarning;

std::string statusText(PortStatus status)
{
    switch (status) {
    case PortStatus::Found:
        return " Порт найден !";
    case PortStatus::Opened:
        return " Порт открыт !";
    case PortStatus::Configured:
        return " Порт настроен !";
    case PortStatus::Searching:
        return " Поиск порта !";
    case PortStatus::SearchBlink:
        return "             !";
    }
    return {};
}

std::string warningText(PortWarning warning)
{
    switch (warning) {
    case PortWarning::NotFound:
        return "Не могу найти порт !";
    case PortWarning::CannotOpen:
        return " Не могу открыть порт !";
    case PortWarning::CannotConfigure:
        return "Не могу настроить порт !";
    }
    return {};
}

// With the label "X", status 2 gives "X - Device Not Found....", and 18, one past the table's end,
// gives "X - unknown error (status 18)".
std::string driverErrorText(const std::string &label, std::uint32_t status)
{
    if (status == 0)
        return {};
    // Tested before the range check, because 4 also lies within the table and would otherwise get
    // the label put in front.
    if (status == LostLinkStatus)
        return DriverStatusTexts[status];
    if (status < std::size(DriverStatusTexts))
        return label + DriverStatusTexts[status];
    return label + " - unknown error (status " + std::to_string(status) + ")";
}

std::string driverErrorText(const DriverFailure &failure)
{
    return driverErrorText(failure.label, failure.status);
}

std::string reportText(const link::Report &report)
{
    // The lambda is compiled for each alternative of the report, so a new one needs a
    // driverErrorText() overload or a branch here.
    return std::visit(
        [](const auto &r) {
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, PortWarning>)
                return warningText(r);
            else
                return driverErrorText(r);
        },
        report);
}

} // namespace druvin
