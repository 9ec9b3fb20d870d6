// The settings file most end-to-end tests start from: the console defaults
// as the program exports them, with a few lines rewritten.
#pragma once

#include <string>
#include <vector>

#include "program_runner.h"
#include "support/settings_lines.h"

namespace e2e {

// The console defaults as the program exports them, with the lines of
// `changes` rewritten, in the file `name` of `dir`. Returns its path, or ""
// when the export failed or a change named no line.
inline std::string console_defaults_with(const test_support::TempDir& dir, const std::vector<SettingLine>& changes,
                                         const std::string& name = "settings.vxs") {
    const std::string defaults = dir.file("defaults.vxs");
    if (run_aurivox({{"-q", "-s", "", "-x", defaults}, {}, dir.file(""), {}}).exit_code != 0) return "";
    int changed = 0;
    const std::string text = with_settings(test_support::text_of(test_support::read_file(defaults)), changes, &changed);
    if (changed != static_cast<int>(changes.size())) return "";
    test_support::write_file(dir.file(name), Bytes(text.begin(), text.end()));
    return dir.file(name);
}

}  // namespace e2e
