#include "platform/environment.h"

#include <cstdlib>
#include <thread>

namespace platform {

std::string profile_folder() {
    if (const char* p = std::getenv("USERPROFILE")) return p;
    if (const char* h = std::getenv("HOME")) return h;
    return "";
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

int os_processor_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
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
