# Run by CPack on the staged Debian package before it is built: moves the udev
# rule and the systemd unit from usr/lib to lib, where Debian 12 packages keep
# them (the same folders on a merged-/usr system).
foreach(part udev systemd)
  set(from "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/${part}")
  if(IS_DIRECTORY "${from}")
    file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/lib")
    file(RENAME "${from}" "${CPACK_TEMPORARY_DIRECTORY}/lib/${part}")
  endif()
endforeach()
# usr/lib is left empty when nothing else lives there.
file(GLOB left "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/*")
if(IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/usr/lib" AND NOT left)
  file(REMOVE_RECURSE "${CPACK_TEMPORARY_DIRECTORY}/usr/lib")
endif()
