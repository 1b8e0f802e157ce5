# The command line's two header-only libraries, CLI11 and nlohmann-json, for a cross build.
# Debian ships them for the host only, and the toolchain file confines every search to the
# target's sysroot. Their headers hold nothing but standard C++, so the cross build takes
# them from the host: through a folder of links to those two header folders alone, since
# adding /usr/include itself would put the host's C library before the target's.
set(host_headers "${CMAKE_BINARY_DIR}/host-header-libraries")
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: scripts/install-deps.sh installs it")
  endif()
  file(MAKE_DIRECTORY "${host_headers}")
  file(CREATE_LINK /usr/include/${folder} "${host_headers}/${folder}" SYMBOLIC)
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")
