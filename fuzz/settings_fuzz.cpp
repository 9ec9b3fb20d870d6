// Fuzzes the settings as they reach the processing: the engine with the full
// parameter table and the console defaults; the bytes set items and switch
// on every stage of the sections they touch, then the engine processes a few
// blocks of a loud, partly clipped programme. Every block each stage is
// handed, and every output sample, must be finite; a crash, a sanitizer
// report or a hang (libFuzzer's -timeout) is a finding too.
//
// The records are those of settings_records.h. Each input gets an engine of
// its own, so that nothing an input leaves behind reaches the next. Only the
// stages of the sections an input touches run (the old base had every stage
// on, at about two seconds an input under the sanitizers): an input reaches
// any stage by touching its section, and every stage together by touching
// every section.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/parameter_registry.h"
#include "support/finite_chain.h"
#include "support/settings_space.h"
#include "settings_records.h"

namespace {

using settings_records::Record;
using settings_records::Where;

constexpr double beyond_spans = 1000.0;
constexpr double sweep_spans = 10.0;
constexpr int frames_run = 4096;  // two blocks at the largest frame order (hop 2048), more at the others

double placed(const Record& r, double minimum, double maximum) {
    const double span = maximum > minimum ? maximum - minimum : std::max(std::fabs(maximum), 1.0);
    const double f = r.fraction();
    switch (r.where) {
        case Where::inside: return minimum + f * span;
        case Where::minimum: return minimum;
        case Where::maximum: return maximum;
        case Where::below: return minimum - f * beyond_spans * span;
        case Where::above: return maximum + f * beyond_spans * span;
        case Where::zero: return 0.0;
        case Where::negated_inside: return -(minimum + f * span);
        default: return f < 0.5 ? minimum - sweep_spans * span : maximum + sweep_spans * span;
    }
}

// No item holds an infinity (settings files and the web page refuse one):
// beyond the float range the largest float stands in.
float placed_real(const Record& r, float minimum, float maximum) {
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::min(std::max(placed(r, minimum, maximum), -largest), largest));
}

int32_t placed_integer(const Record& r, int32_t minimum, int32_t maximum) {
    const double v = std::nearbyint(placed(r, minimum, maximum));
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::min(std::max(v, low), high));
}

// A write straight into an engine field, after the items' push.
struct DirectWrite {
    int32_t* field;
    int32_t value;
};

void apply(const Record& r, ParamItem* item, std::vector<DirectWrite>& direct) {
    if (auto* b = dynamic_cast<BoolParam*>(item)) {
        b->set_value(r.value & 1);
    } else if (auto* f = dynamic_cast<FloatParam*>(item)) {
        f->set_value(placed_real(r, f->minimum, f->maximum));
    } else if (auto* n = dynamic_cast<IntParam*>(item)) {
        const int32_t v = placed_integer(r, n->minimum, n->maximum);
        if (r.extra & 1 && n->bound)
            direct.push_back({n->bound, v});
        else
            n->set_value(v);
    } else if (auto* c = dynamic_cast<ChoiceParam*>(item); c && c->option_count > 0) {
        if (r.where == Where::inside || !c->bound)
            c->set_key(c->options[r.value % static_cast<uint32_t>(c->option_count)].key);
        else
            direct.push_back({c->bound, placed_integer(r, c->options[0].key, c->options[c->option_count - 1].key)});
    } else if (auto* curve = dynamic_cast<CurveParam*>(item)) {
        CurveRecord points = *curve->points();
        points.values[r.extra % CurveRecord::points] = placed_real(r, curve->point_minimum, curve->point_maximum);
        curve->set_points(points);
    }
}

// A loud programme: two tones and noise, clipped flat at 80 % of full scale
// on the left, so that the declipper and the limiters have work.
std::vector<float> programme(int frames) {
    std::vector<float> s(2 * static_cast<size_t>(frames));
    uint32_t state = 2463534242u;
    for (int f = 0; f < frames; ++f) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float noise = static_cast<float>(static_cast<int32_t>(state >> 16) - 32768) * 0.1f;
        const float tone = 30000.0f * std::sin(0.0571f * static_cast<float>(f)) + noise;
        s[2 * f] = std::fmax(std::fmin(tone, 26214.0f), -26214.0f);
        s[2 * f + 1] = 12000.0f * std::sin(0.31f * static_cast<float>(f)) + 4000.0f * std::sin(0.0021f * f) + noise;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    // The same for every registry the table builds.
    static const std::vector<int32_t> positions = settings_space::walked_positions(registry);

    std::vector<std::pair<Record, ParamItem*>> records;
    std::set<std::string> sections;
    for (size_t at = 0; at + settings_records::record_size <= size; at += settings_records::record_size) {
        const Record r = settings_records::read_record(data + at);
        ParamItem* item = registry.item_at_index(positions[r.selector % positions.size()]);
        records.emplace_back(r, item);
        sections.insert(item->section);
    }
    // The stages first, so that a record on a switch still decides it.
    settings_space::switch_stages_on_in(registry, sections);
    std::vector<DirectWrite> direct;
    for (const auto& [r, item] : records) apply(r, item, direct);
    registry.push_registry_into_engine(&engine);
    for (const DirectWrite& w : direct) *w.field = w.value;

    static const std::vector<float> input = programme(frames_run);
    std::vector<float> samples = input;
    const std::string report = process_checked(engine, samples);
    if (!report.empty()) {
        std::fprintf(stderr, "settings_fuzz: %s\n", report.c_str());
        std::abort();
    }
    return 0;
}
