# Writes the sample image to OUT only when no file is there yet.
if(EXISTS "${OUT}")
  return()
endif()
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_sample_image failed: ${rc}")
endif()
