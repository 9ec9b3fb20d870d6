// Settings files written for a test: the lines of a settings file (such as
// the console defaults the program exports) rewritten with new values.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// One line of a settings file: `key`=`value` in `section`.
struct SettingLine {
    std::string section, key, value;
};

// `text` with the lines of `changes` rewritten; `changed` counts the lines
// it found.
inline std::string with_settings(const std::string& text, const std::vector<SettingLine>& changes,
                                 int* changed = nullptr) {
    std::istringstream in(text);
    std::string line, section, out;
    int found = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') section = line.substr(1, line.size() - 2);
        for (const SettingLine& c : changes)
            if (section == c.section && line.starts_with(c.key + "=")) {
                line = c.key + "=" + c.value;
                ++found;
            }
        out += line + "\n";
    }
    if (changed) *changed = found;
    return out;
}
