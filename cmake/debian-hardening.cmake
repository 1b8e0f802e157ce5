# Debian's hardening flags, as dpkg-buildflags gives them to every package it builds: the stack
# protector, FORTIFY, read-only relocations bound at start (relro, now) and, through CMake, PIE.
# Taken from dpkg-buildflags itself rather than typed again, so they follow Debian's own
# choice; its -g and -O2 are left out, as the build type sets those, and so is the file-prefix
# map, which names the folder the build was configured from.
# Sanitizer and fuzz builds keep their own instrumentation alone, and FORTIFY needs optimisation,
# so a Debug build goes without it.
find_program(EDI_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT EDI_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

function(edi_debian_flags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath"
            "DEB_${variable}_MAINT_STRIP=-g -O2" ${EDI_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

edi_debian_flags(CPPFLAGS cpp_flags)
edi_debian_flags(CXXFLAGS cxx_flags)
edi_debian_flags(LDFLAGS ld_flags)
foreach(flag IN LISTS cpp_flags)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(${cxx_flags})
add_link_options(${ld_flags})

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
