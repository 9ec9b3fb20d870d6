// Lists the settings that tools/settings_sweep.py walks, one a line, fields
// separated by tabs:
//   ITEM  KIND  SECTION  KEY  MINIMUM  MAXIMUM  DEFAULT  STAGE_SWITCH
// ITEM counts the walked items from 0 (the settings fuzz target's selector);
// KIND is bool, real, int, choice (MINIMUM and MAXIMUM then hold the first
// and the last option's file text, DEFAULT every file text joined by "|")
// or point (one point of a curve, under its key in settings files).
// DEFAULT is the value with the console defaults; STAGE_SWITCH is 1 for the
// switches that put a stage into the chain.
//
//   settings_items check SETTINGS_FILE
// loads the settings file as the program does and runs a loud, partly
// clipped programme through the engine, holding every block a stage is
// handed to finite values: it prints "finite" (exit 0) or where a value that
// is not finite turned up (exit 3). The sweep asks it whether an output of
// exact zeros or of full-scale samples was a NaN inside (the engine puts 0
// out in its place) or the settings' own doing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/parameter_registry.h"
#include "support/finite_chain.h"
#include "support/programme_signal.h"
#include "support/settings_space.h"

namespace {

void print_line(int number, const char* kind, const ParamItem& item, const std::string& key, const std::string& minimum,
                const std::string& maximum, const std::string& value) {
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%d\n", number, kind, item.section.c_str(), key.c_str(), minimum.c_str(),
                maximum.c_str(), value.c_str(), settings_space::is_stage_switch(item) ? 1 : 0);
}

std::string real_text(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

int check_settings(const char* path) {
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    VxsLoadRequest request;
    if (!request.load(&engine, registry, path)) {
        std::fprintf(stderr, "settings_items: cannot read the settings file %s\n", path);
        return 1;
    }
    constexpr long frames = 2 * 44100;
    std::vector<float> samples = music_programme(frames, [](double) { return 9000.0; });
    for (float& v : samples) v = std::clamp(v, -26214.0f, 26214.0f);
    const std::string report = process_checked(engine, samples);
    std::printf("%s\n", report.empty() ? "every block finite" : report.c_str());
    return report.empty() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check_settings(argv[2]);
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    const std::vector<int32_t> positions = settings_space::walked_positions(registry);
    for (int number = 0; number < static_cast<int>(positions.size()); ++number) {
        ParamItem* item = registry.item_at_index(positions[number]);
        if (auto* b = dynamic_cast<BoolParam*>(item)) {
            print_line(number, "bool", *item, item->name_text, "0", "1", std::to_string(b->value));
        } else if (auto* f = dynamic_cast<FloatParam*>(item)) {
            print_line(number, "real", *item, item->name_text, real_text(f->minimum), real_text(f->maximum),
                       real_text(f->value));
        } else if (auto* n = dynamic_cast<IntParam*>(item)) {
            print_line(number, "int", *item, item->name_text, std::to_string(n->minimum), std::to_string(n->maximum),
                       std::to_string(n->value));
        } else if (auto* c = dynamic_cast<ChoiceParam*>(item); c && c->option_count > 0) {
            std::string texts;
            for (int32_t o = 0; o < c->option_count; ++o) texts += (o ? "|" : "") + std::string(c->options[o].file_text);
            print_line(number, "choice", *item, item->name_text, c->options[0].file_text,
                       c->options[c->option_count - 1].file_text, texts);
        } else if (auto* curve = dynamic_cast<CurveParam*>(item)) {
            std::string previous;
            for (int p = 0; p < curve->rows(); ++p) {
                const std::string key = curve->name(p);
                if (key == previous) continue;  // points that share a name share a key line
                previous = key;
                print_line(number, "point", *item, key, real_text(curve->point_minimum), real_text(curve->point_maximum),
                           real_text(curve->points()->values[p]));
            }
        }
    }
    return 0;
}
