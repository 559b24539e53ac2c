# Debian's hardening for the Linux release build: fortified libc calls, stack
# protector, format checks, PIE, and a read-only GOT resolved at start-up
# (relro + bindnow). The sanitizer presets build RelWithDebInfo and stay out:
# fortified calls hide overflows from AddressSanitizer.
if(WIN32 OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection
                    -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
