# Run by CPack after it has installed the files into its staging folder and
# before it builds the package: Debian packages carry their manual pages and
# their changelog compressed with gzip -9n (no name or time stamp inside, so
# the same sources give the same package). `cmake --install` leaves them as
# they are, which man reads just as well.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*")
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(file IN LISTS pages changelogs)
  if(NOT file MATCHES "\\.gz$")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
