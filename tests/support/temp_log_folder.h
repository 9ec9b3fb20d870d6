// Test helpers: environment variables for the scope of a test and a private
// temporary folder that the assertion log can be pointed at.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/audio_files.h"
#include "support/scoped_env.h"

// A fresh folder, set as TMPDIR while it lives, so the assertion log lands in
// it; removed (with its files) at the end.
class TempLogFolder {
public:
    TempLogFolder()
        : path_(std::filesystem::path(folder_.file("log")).parent_path().string()), env_("TMPDIR", path_.c_str()) {}
    const std::string& path() const { return path_; }
    std::string log_path() const { return path_ + "/log"; }
    std::string log_text() const {
        std::ifstream in(log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    test_support::TempDir folder_;
    std::string path_;
    ScopedEnv env_;
};
