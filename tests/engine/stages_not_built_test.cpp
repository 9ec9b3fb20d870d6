#include "engine/stages_not_built.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

// The README's "Not yet" section names every stage whose processing is not
// built, so the list there and the one in the code cannot drift apart.
TEST(StagesNotBuilt, ReadmeNamesEveryStageOfTheList) {
    std::ifstream in(std::string(build_paths::source_dir) + "/README.md");
    ASSERT_TRUE(in.good());
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    const size_t start = text.find("## Not yet");
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find("\n## ", start + 1);
    const std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (std::string_view stage : stages_not_built)
        EXPECT_NE(section.find("`" + std::string(stage) + "`"), std::string::npos) << stage;
    // And the section names no stage that is off the list.
    for (size_t open = section.find('`'); open != std::string::npos;) {
        const size_t close = section.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string name = section.substr(open + 1, close - open - 1);
        open = section.find('`', close + 1);
        const bool class_name = !name.empty() && std::isupper(static_cast<unsigned char>(name[0])) &&
                                name.find_first_of("/. ") == std::string::npos;
        if (!class_name) continue;
        bool listed = false;
        for (std::string_view stage : stages_not_built) listed = listed || stage == name;
        EXPECT_TRUE(listed) << name;
    }
}
