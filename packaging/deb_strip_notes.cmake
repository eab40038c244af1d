# Run by CPack on the staged Debian package before it is built: takes the
# compiler's version strings (.comment) out of the programs, as Debian's own
# packages are stripped (dh_strip); CPACK_STRIP_FILES leaves them in.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*" "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/*/corvane/*.so" "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/corvane/*.so")
foreach(program ${programs})
  execute_process(COMMAND "${CPACK_CORVANE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
