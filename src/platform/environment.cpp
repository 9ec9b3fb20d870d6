/*
 * Reads environment variables for the profile folder, processor count, temporary folder and web
 * address, each with a fixed fallback when unset; processor counts fall back to
 * usable_processor_count.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>

#include "platform/processors.h"

namespace platform {

std::string profile_folder() {
    if (const char* p = std::getenv("USERPROFILE")) return p;
    if (const char* h = std::getenv("HOME")) return h;
    return "";
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // A trailing slash is kept, not doubled: "/home/" and "a" give "/home/a".
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

int os_processor_count(const CgroupFiles& cgroups) { return usable_processor_count(cgroups); }

int processor_count(const CgroupFiles& cgroups) {
    const char* v = std::getenv("NUMBER_OF_PROCESSORS");
    if (v && *v) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // The whole text must parse: "8" gives 8, "8x" and "0" fall through, and anything above
        // 4096 is capped at 4096.
        if (*end == '\0' && n >= 1) return static_cast<int>(std::min(n, 4096L));
    }
    return os_processor_count(cgroups);
}

std::string processor_count_text(bool* was_set) {
    const char* v = std::getenv("NUMBER_OF_PROCESSORS");
    if (was_set) *was_set = v != nullptr;
    if (v) return v;
    return std::to_string(os_processor_count());
}

std::string temp_folder() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

std::string web_interface_address() {
    const char* a = std::getenv("AURIVOX_WEB_ADDRESS");
    return a ? a : "";
}

}  // namespace platform
