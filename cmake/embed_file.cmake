# tavrel_embed_file(INPUT OUTPUT SYMBOL): writes OUTPUT, a C++ source that defines
# `const unsigned char SYMBOL[]` and `const int SYMBOL_size` (namespace tavrel) with
# INPUT's bytes. Done at configure time; a change to INPUT reconfigures.
function(tavrel_embed_file input output symbol)
  file(READ ${input} hex HEX)
  file(SIZE ${input} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from ${input}; do not edit.
namespace tavrel {
extern const unsigned char ${symbol}[] = {
    ${bytes}
};
extern const int ${symbol}_size = ${size};
}  // namespace tavrel
" @ONLY)
endfunction()
