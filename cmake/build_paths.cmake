# A library with one source, written per build folder, that names where the
# checkout and the programs the tests run are (tests/support/build_paths.h).
# Arguments: library name, then the program, the program with a fixed dither
# seed, web host, RDS group printer and acceptance material paths (generator
# expressions allowed, "" for none).
function(aurivox_build_paths library program seeded_program web_host rds_groups material)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "#include \"support/build_paths.h\"

namespace build_paths {

const char* const source_dir = \"${CMAKE_SOURCE_DIR}\";
const char* const program = \"${program}\";
const char* const seeded_program = \"${seeded_program}\";
const char* const web_host = \"${web_host}\";
const char* const rds_groups = \"${rds_groups}\";
const char* const acceptance_material = \"${material}\";

}  // namespace build_paths
")
  add_library(${library} STATIC ${source})
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR}/tests)
endfunction()
