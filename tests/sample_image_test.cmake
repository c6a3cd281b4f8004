# The build places the sample image only where no file is: one of the
# user's own is never overwritten.
set(out "${WORK}/VOXAM.COM")
file(REMOVE "${out}")
file(WRITE "${out}" "mine")
execute_process(COMMAND ${CMAKE_COMMAND} -DTOOL=${TOOL} -DOUT=${out}
                -P ${PLACE} RESULT_VARIABLE rc)
file(READ "${out}" kept)
if(NOT rc EQUAL 0 OR NOT kept STREQUAL "mine")
  message(FATAL_ERROR "an existing image was replaced (${rc}): ${kept}")
endif()
file(REMOVE "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -DTOOL=${TOOL} -DOUT=${out}
                -P ${PLACE} RESULT_VARIABLE rc)
file(SIZE "${out}" size)
if(NOT rc EQUAL 0 OR size GREATER 2048 OR size LESS 1693)
  message(FATAL_ERROR "sample image not made (${rc}), ${size} bytes")
endif()
file(REMOVE "${out}")
