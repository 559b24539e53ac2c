#include "services/precise_delay.h"

#include <cmath>
#include <limits>

#include "platform/platform.h"

namespace tavrel {

std::int64_t DelayDueTime(std::int32_t interval, std::int32_t unit) {
    // Factors to 100 ns units, negative for a relative due time; unknown units act as milliseconds.
    static constexpr double Factors[] = {-10000.0, -10.0, -1000.0 * 10000, -60000.0 * 10000,
                                         -3600000.0 * 10000, -86400000.0 * 10000};
    const double factor = (unit >= 0 && unit <= 5) ? Factors[unit] : Factors[0];
    const double due = std::trunc(static_cast<double>(interval) * factor);
    // Days beyond ~29,000 years overflow 64 bits: clamp instead of undefined behaviour.
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    return due <= lowest ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(due);
}

void PreciseDelay(std::int32_t interval, std::int32_t unit) {
    if (interval < 1) return;
    const std::int64_t due = DelayDueTime(interval, unit);
    constexpr std::int64_t Longest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t start = MonotonicNanoseconds();
    // Due times are negative 100 ns units; the far ends clamp instead of overflowing.
    const std::int64_t span = due < std::numeric_limits<std::int64_t>::min() / 100 ? Longest : -due * 100;
    WaitUntil(span > Longest - start ? Longest : start + span);
}

}  // namespace tavrel
