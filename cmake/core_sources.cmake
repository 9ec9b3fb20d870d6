# The processor's sources (every source under src/ but the program's entry)
# and the options of their own that some files take. The main build and the
# fuzz build both take them from here, so a new file or a new per-file option
# reaches both.
#
# Files that use an instruction set beyond the baseline need no option: they
# open a region for it (src/platform/instruction_set_region.h), which g++ and
# clang both honour.
function(aurivox_core_sources out_var root)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/src/console/main\\.cpp$")
  # The clipper's per-bin loops and the band level detector's deviations and
  # envelope take square roots four at a time; without errno the compiler
  # makes them one vector sqrt (the same correctly rounded result).
  set_source_files_properties(${root}/src/clipper/clip_primitives.cpp ${root}/src/dynamics/band_level_detector.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-math-errno)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
