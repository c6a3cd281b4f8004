# `cmake --install` puts the program and its man page under the prefix.
set(prefix "${WORK}/install-test")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
foreach(f bin/vadizozo share/man/man1/vadizozo.1 share/doc/vadizozo/README.md
          share/doc/vadizozo/REFERENCE.md share/doc/vadizozo/examples/VOXAM.COM
          share/doc/vadizozo/LICENSE share/bash-completion/completions/vadizozo)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ "${prefix}/share/man/man1/vadizozo.1" page)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES
        "SEE ALSO")
  if(NOT page MATCHES "\\.SH ${section}")
    message(FATAL_ERROR "man page lacks ${section}")
  endif()
endforeach()
file(REMOVE_RECURSE "${prefix}")
