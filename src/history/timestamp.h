#pragma once
// Times of runs: ISO 8601 text with the UTC offset, as people read it, and
// milliseconds since 1970 UTC, as the history sorts and filters them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace druvin::history {

// YYYY-MM-DDTHH:MM:SS, optional fraction, then Z or +HH:MM / -HH:MM; none
// for any other text, an impossible date or time, or the year 0000.
std::optional<std::int64_t> utcMilliseconds(std::string_view iso);

// The time in the local zone to the millisecond, e.g.
// 2026-12-17T09:14:03.120+03:00; in UTC (+00:00) where the zone's offset
// is not whole minutes under 24 hours.
std::string localTimestamp(std::chrono::system_clock::time_point when);

} // namespace druvin::history
