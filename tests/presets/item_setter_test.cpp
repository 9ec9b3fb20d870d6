// Setting a parameter by id through the item's text reader: the texts the
// item receives, and an id that no item answers to.
#include "presets/item_setter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "support/temp_log_folder.h"

namespace {

// Records every text it is handed.
class TextProbe : public ParamItem {
public:
    // The probe registers as a float-typed item, but its set_from_text override only stores the
    // element and the text, so the test sees exactly what the setter sends.
    TextProbe(ItemTextBuffers* owner, int32_t id) : ParamItem(owner, id, type_float_param) {}
    void set_from_text(int element, const char* text) override { received.emplace_back(element, text); }
    std::vector<std::pair<int, std::string>> received;
};

// Reals go through nine decimals of the float's exact value: 1.24f is slightly above 1.24, so it
// reads "1.240000010". 0.95f is slightly below, so it reads "0.949999988". 4e-10f rounds to
// "0.000000000" and keeps its sign when negative. Plain setters use element 0, while
// set_float_element passes its element (255) through.
TEST(ItemSetter, RealsAsNineDecimalsYesNoAsOneOrZeroTextsAsTheyAre) {
    ParameterRegistry registry;
    auto& probe = registry.create<TextProbe>(8);
    presets::ItemSetter set(registry);
    set.set_float(8, 1.24f);
    set.set_float(8, 0.95f);
    set.set_float(8, 16280.0f);
    set.set_float(8, 0.000027837f);
    set.set_float(8, 4e-10f);
    set.set_float(8, -4e-10f);
    set.set_float(8, 12.0f);
    set.set_bool(8, 1);
    set.set_bool(8, 2);  // only the byte 1 means yes
    set.set_bool(8, 0);
    set.set_text(8, "Steep Optimal");
    set.set_float_element(8, 255, 0.5f);
    // One pair per setter call, in call order, because the probe appends each text as it arrives.
    const std::vector<std::pair<int, std::string>> want = {{0, "1.240000010"},
                                                           {0, "0.949999988"},
                                                           {0, "16280.000000000"},
                                                           {0, "0.000027837"},
                                                           {0, "0.000000000"},
                                                           {0, "-0.000000000"},
                                                           {0, "12.000000000"},
                                                           {0, "1"},
                                                           {0, "0"},
                                                           {0, "0"},
                                                           {0, "Steep Optimal"},
                                                           {255, "0.500000000"}};
    EXPECT_EQ(probe.received, want);
    // All twelve calls hit id 8, so none counts as unknown.
    EXPECT_EQ(set.unknown_ids(), 0);
}

TEST(ItemSetter, AnUnregisteredIdIsLoggedAndSkipped) {
    // The log folder is read back after the calls through log_text.
    TempLogFolder log;
    ParameterRegistry registry;
    registry.create<TextProbe>(8);
    presets::ItemSetter set(registry);
    set.set_float(9999, 1.0f);
    set.set_text(-1, "x");
    // Each unmatched id (9999 and -1) adds one, and the setter goes on to the next call rather
    // than stopping.
    EXPECT_EQ(set.unknown_ids(), 2);
    // The logged line names the unmatched id.
    EXPECT_NE(log.log_text().find("Aurivox: ASSERT failed: factory preset sets unregistered parameter 9999\n"),
              std::string::npos);
}

}  // namespace
