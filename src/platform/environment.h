// Environment lookups the processor depends on, in one place.
#pragma once

#include <string>

#include "platform/processors.h"

namespace platform {

// The user's profile folder: USERPROFILE when set, else HOME, else "" (the
// current folder).
std::string profile_folder();

// Joins a folder and a file name with '/'; an empty folder gives the name alone.
std::string join_path(const std::string& folder, const std::string& name);

// NUMBER_OF_PROCESSORS as text when set; when unset, os_processor_count()
// as text. `was_set` tells which.
std::string processor_count_text(bool* was_set = nullptr);

// The processors this process may use (see usable_processor_count).
int os_processor_count(const CgroupFiles& cgroups = {});

// The processors the worker threads are sized for: NUMBER_OF_PROCESSORS
// when it holds a whole number from 1 up, else os_processor_count().
int processor_count(const CgroupFiles& cgroups = {});

// The folder for temporary files: TMPDIR when set and non-empty, else "/tmp".
std::string temp_folder();

// The address the web settings interface listens on: AURIVOX_WEB_ADDRESS
// when set and non-empty, else "" (this computer only).
std::string web_interface_address();

}  // namespace platform
