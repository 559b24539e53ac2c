# Debian's hardening for the product in the Linux release build: fortified libc
# calls, stack protector, format checks, PIE, and a read-only GOT resolved at
# start-up (relro + bindnow). Only the product's own targets take it; the
# sanitizer presets build RelWithDebInfo and stay out, as fortified calls hide
# overflows from AddressSanitizer.
include(CheckPIESupported)
function(tavrel_harden)
  if(WIN32 OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  check_pie_supported(LANGUAGES C CXX)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # -U first: a compiler that already defines the macro would warn, and warnings are errors.
    target_compile_options(${target} PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                           -fstack-clash-protection -Wformat -Werror=format-security)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endforeach()
endfunction()
