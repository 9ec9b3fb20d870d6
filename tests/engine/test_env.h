// Helpers for the engine tests: environment variables for the scope of a test
// and a private temporary folder that the assertion log can be pointed at.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "support/scoped_env.h"

// A fresh folder, set as TMPDIR while it lives, so the assertion log lands in
// it; removed (with its files) at the end.
class TempLogFolder {
public:
    TempLogFolder() {
        char pattern[] = "/tmp/aurivox-test-XXXXXX";
        path_ = mkdtemp(pattern);
        env_.emplace("TMPDIR", path_.c_str());
    }
    ~TempLogFolder() {
        env_.reset();
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* entry = readdir(d)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string log_path() const { return path_ + "/log"; }
    std::string log_text() const {
        std::ifstream in(log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
    std::optional<ScopedEnv> env_;
};
