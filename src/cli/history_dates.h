#pragma once
// The dates history list is bounded by, as a user types them.
#include <cstdint>
#include <optional>
#include <string>

namespace druvin::cli {

enum class DateBound { Since, Until };

// Milliseconds since 1970 UTC for DATE: YYYY-MM-DD (a day of the local
// zone: its first millisecond for Since, its last for Until), or
// YYYY-MM-DDTHH:MM:SS[.fff] with Z or +HH:MM / -HH:MM, or without them in
// local time. None for any other text or a time that does not exist.
std::optional<std::int64_t> dateBound(const std::string &text, DateBound bound);

// How a DATE is written, for help and messages.
extern const char *const DateForms;

} // namespace druvin::cli
