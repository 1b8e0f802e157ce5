# Installs FILE into DESTINATION compressed, as Debian's policy asks of manual pages and
# changelogs: gzip -9n keeps no name or time in the archive, so the same file gives the same bytes.
function(edi_install_gzipped file destination)
  get_filename_component(name "${file}" NAME)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" "${file}" "${compressed}"
    DEPENDS "${file}" VERBATIM)
  add_custom_target(${name}-gzipped ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${destination}")
endfunction()
