// A settings file read back as text, for checking what the program exported.
#pragma once

#include <cstddef>
#include <map>
#include <sstream>
#include <string>

namespace e2e {

// section -> key -> value text of a settings file.
using SettingsText = std::map<std::string, std::map<std::string, std::string>>;

inline SettingsText parse_settings(const std::string& text) {
    SettingsText out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
            out[section][line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

}  // namespace e2e
