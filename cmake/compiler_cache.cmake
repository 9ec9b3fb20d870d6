# A compiler cache where one is installed. Paths under the checkout are
# hashed relative to it (and debug information without the folder), so every
# clone on the machine shares the cache. A macro: it sets the launcher in the
# including project's scope.
macro(aurivox_compiler_cache root)
  find_program(AURIVOX_CCACHE ccache)
  if(AURIVOX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${root} CCACHE_NOHASHDIR=1 ${AURIVOX_CCACHE})
  endif()
endmacro()
