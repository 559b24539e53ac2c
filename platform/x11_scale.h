// The desktop's scale factor as X11 desktops publish it, and lengths scaled by it.
// Pure functions: no display, no toolkit.
#pragma once

#ifdef _WIN32
#error "x11_scale.h belongs to the X11 build only"
#endif

#include <string_view>

namespace tavrel {

inline constexpr double MinScale = 1.0;
inline constexpr double MaxScale = 4.0;

// The factor from the root window's resource string (its Xft.dpi, 96 = 1), else
// GDK_SCALE, else QT_SCALE_FACTOR, else 1. Null or unreadable values are skipped;
// the result is clamped to MinScale..MaxScale.
double DesktopScale(const char* resources, const char* gdkScale, const char* qtScale);

// A layout length at the scale, rounded to the nearest pixel.
int ScaledLength(int length, double scale);

}  // namespace tavrel
