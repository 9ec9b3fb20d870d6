# The factory preset data: tools/preset_table_generator.cpp turns every
# src/presets/data/*.preset file into a C++ source of tables (plus one index
# of all bodies), which `target` compiles. Adding a data file is all a new
# preset body needs.
function(aurivox_add_preset_tables target root)
  add_executable(preset_table_generator ${root}/tools/preset_table_generator.cpp)
  target_include_directories(preset_table_generator PRIVATE ${root}/src)
  file(GLOB data_files CONFIGURE_DEPENDS ${root}/src/presets/data/*.preset)
  list(SORT data_files)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/presets)
  set(outputs ${out_dir}/preset_data_index.cpp)
  foreach(file ${data_files})
    get_filename_component(stem ${file} NAME_WE)
    list(APPEND outputs ${out_dir}/preset_data_${stem}.cpp)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND preset_table_generator ${out_dir} ${data_files}
    DEPENDS preset_table_generator ${data_files}
    COMMENT "Generating the factory preset tables"
    VERBATIM)
  target_sources(${target} PRIVATE ${outputs})
endfunction()
