# The Debian package, made from the build's own install rules: cpack -G DEB in the build
# folder (scripts/package-deb.sh). Its dependencies are worked out by dpkg-shlibdeps from the
# libraries the programs link, so they follow the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvale-quillmark)
set(CPACK_PACKAGE_VENDOR "The Norvale Quillmark developers")
set(CPACK_PACKAGE_CONTACT "The Norvale Quillmark developers <developers@norvale-quillmark.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "de-identify EDI X12 files, in a window or on the command line")
set(CPACK_PACKAGE_DESCRIPTION "Writes a copy of each EDI X12 interchange file with the letters and digits
of ordinary values replaced by random ones of the same kind, keeping the
separators, segments, order and line breaks, so that the copy still parses
and routes. Inputs are never modified.

The package holds the window program, norvale-quillmark, which files open
with from a file manager, the command-line program, x12-deidentify, for
batches, scripts and pipelines, and x12-deidentify-cluster, which runs it
over many files on a Dask cluster.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The cluster driver is a Python 3 program; Dask, which only it needs, is recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3-distributed)
set(CPACK_STRIP_FILES ON)
# Folders made by the install are 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES packaging/deb/copyright DESTINATION ${doc_dir})
edi_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/deb/changelog ${doc_dir})
include(CPack)
