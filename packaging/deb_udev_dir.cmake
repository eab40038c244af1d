# Run by CPack on the staged Debian package before it is built: moves the udev
# rule from usr/lib/udev/rules.d to lib/udev/rules.d, where Debian 12 packages
# keep their rules (the same folder on a merged-/usr system).
set(from "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/udev")
if(IS_DIRECTORY "${from}")
  file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/lib")
  file(RENAME "${from}" "${CPACK_TEMPORARY_DIRECTORY}/lib/udev")
  # usr/lib is left empty when nothing else lives there.
  file(GLOB left "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/*")
  if(NOT left)
    file(REMOVE_RECURSE "${CPACK_TEMPORARY_DIRECTORY}/usr/lib")
  endif()
endif()
