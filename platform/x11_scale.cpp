#ifdef _WIN32
#error "x11_scale.cpp belongs to the X11 build only"
#endif

#include "platform/x11_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tavrel {

namespace {

constexpr double UnscaledDpi = 96.0;

std::string_view Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A positive finite number filling the whole text, or 0.
double Positive(std::string_view text) {
    const std::string s(Trimmed(text));
    if (s.empty()) return 0;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(value) || value <= 0) return 0;
    return value;
}

// The value of Xft.dpi among "name:\tvalue" lines, or 0.
double XftDpi(std::string_view resources) {
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && Trimmed(line.substr(0, colon)) == "Xft.dpi") {
            return Positive(line.substr(colon + 1));
        }
    }
    return 0;
}

}  // namespace

double DesktopScale(const char* resources, const char* gdkScale, const char* qtScale) {
    double scale = 0;
    if (resources != nullptr) scale = XftDpi(resources) / UnscaledDpi;
    if (scale == 0 && gdkScale != nullptr) scale = Positive(gdkScale);
    if (scale == 0 && qtScale != nullptr) scale = Positive(qtScale);
    if (scale == 0) return 1.0;
    return std::clamp(scale, MinScale, MaxScale);
}

int ScaledLength(int length, double scale) { return static_cast<int>(std::lround(length * scale)); }

}  // namespace tavrel
