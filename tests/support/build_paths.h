// Where the checkout and this build's programs are. They are defined in one
// small source that CMake writes into each build folder, so no other test
// source depends on the folder it is built in: a compiler cache serves a
// clone in any folder.
#pragma once

namespace build_paths {

extern const char* const source_dir;           // the checkout
extern const char* const program;              // the aurivox program the tests run
extern const char* const seeded_program;       // the same with a fixed dither seed
extern const char* const web_host;             // the settings server's test host
extern const char* const rds_groups;           // the RDS group printer
extern const char* const acceptance_material;  // where the acceptance run's clips are made

}  // namespace build_paths
