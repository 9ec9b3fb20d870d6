// Writes the settings fuzz target's seeds (fuzz/settings_seeds) into the
// folder named on the command line:
//   build-fuzz/settings_seeds_writer fuzz/settings_seeds
// One record each: every curve's top point, and one item of each kind (a
// real, an integer, a choice, an integer written straight into its engine
// field), at each mode beyond the plain inside value; a switch off and on;
// and the inputs that found faults (named found-...; add new findings here).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "params/curve_param.h"
#include "params/parameter_registry.h"
#include "settings_records.h"
#include "support/settings_space.h"

namespace {

using settings_records::Record;
using settings_records::Where;

struct Mode {
    Where where;
    const char* name;
    uint32_t value;  // for ten spans beyond: above the maximum
};

const Mode extreme_modes[] = {
    {Where::minimum, "minimum", 0},
    {Where::maximum, "maximum", 0},
    {Where::below, "below", 0xFFFFFFFFu},  // a thousand spans below
    {Where::above, "above", 0xFFFFFFFFu},  // a thousand spans above
    {Where::zero, "zero", 0},
    {Where::negated_inside, "negated", 0xFFFFFFFFu},  // the maximum, negated
    {Where::ten_spans_beyond, "ten-spans-below", 0},
    {Where::ten_spans_beyond, "ten-spans-above", 0xFFFFFFFFu},
};

constexpr uint8_t top_point = CurveRecord::points - 1;
constexpr uint8_t write_into_field = 1;  // the extra byte's bit 0, for an integer

// The item kinds' representatives, by key.
constexpr const char* real_key = "MainPreA";         // pre-amplifier, 0..40 (linear)
constexpr const char* integer_key = "Mb3Bands";      // multiband compressor 3's bands, 1..9
constexpr const char* field_integer_key = "AgBands";  // the AGC's bands, 1..3, into its field
constexpr const char* choice_key = "GlobLate";       // latency: frame order 9..12
constexpr const char* switch_key = "StImDiff";       // stereo image on the difference signal

class SeedWriter {
public:
    SeedWriter(std::string folder, ParameterRegistry& registry)
        : folder_(std::move(folder)), positions_(settings_space::walked_positions(registry)), registry_(registry) {}

    // The walked item's selector; ends the program when no walked item has
    // the key (or `curve` and it is no curve).
    uint16_t selector(const std::string& key, bool curve = false) const {
        for (size_t k = 0; k < positions_.size(); ++k) {
            ParamItem* item = registry_.item_at_index(positions_[k]);
            if (item->short_key == key && (!curve || dynamic_cast<CurveParam*>(item)))
                return static_cast<uint16_t>(k);
        }
        std::fprintf(stderr, "settings_seeds_writer: no walked item %s\n", key.c_str());
        std::exit(1);
    }

    void write(const std::string& name, const std::vector<Record>& records) const {
        std::vector<uint8_t> bytes(records.size() * settings_records::record_size);
        for (size_t i = 0; i < records.size(); ++i)
            settings_records::write_record(records[i], bytes.data() + i * settings_records::record_size);
        const std::string path = folder_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "settings_seeds_writer: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }

    std::vector<ParamItem*> curves() const {
        std::vector<ParamItem*> found;
        for (int32_t i : positions_)
            if (dynamic_cast<CurveParam*>(registry_.item_at_index(i))) found.push_back(registry_.item_at_index(i));
        return found;
    }

private:
    std::string folder_;
    std::vector<int32_t> positions_;
    ParameterRegistry& registry_;
};

Record record(uint16_t selector, Where where, uint8_t extra, uint32_t value) {
    Record r;
    r.selector = selector;
    r.where = where;
    r.extra = extra;
    r.value = value;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_seeds_writer FOLDER\n");
        return 1;
    }
    Engine engine(1);
    engine.composite_worker_allowed = 0;
    ParameterRegistry registry(engine);
    const SeedWriter out(argv[1], registry);

    for (ParamItem* curve : out.curves()) {
        const uint16_t s = out.selector(curve->short_key, true);
        for (const Mode& m : extreme_modes)
            out.write("curve-" + curve->short_key + "-" + m.name, {record(s, m.where, top_point, m.value)});
    }
    struct Kind {
        const char* name;
        const char* key;
        uint8_t extra;
    };
    for (const Kind& k : {Kind{"real", real_key, 0}, Kind{"integer", integer_key, 0},
                          Kind{"field-integer", field_integer_key, write_into_field}, Kind{"choice", choice_key, 0}}) {
        const uint16_t s = out.selector(k.key);
        for (const Mode& m : extreme_modes)
            out.write(std::string(k.name) + "-" + k.key + "-" + m.name, {record(s, m.where, k.extra, m.value)});
    }
    const uint16_t s = out.selector(switch_key);
    out.write(std::string("switch-") + switch_key + "-off", {record(s, Where::inside, 0, 0)});
    out.write(std::string("switch-") + switch_key + "-on", {record(s, Where::inside, 0, 1)});

    // The equaliser's three top points ten spans above their maximum (2100
    // dB): their gains overflowed to infinity and put NaN into the chain.
    const uint16_t eq = out.selector("EqPeq", true);
    out.write("found-equalizer-top-points-ten-spans-above",
              {record(eq, Where::ten_spans_beyond, top_point - 2, 0xFFFFFFFFu),
               record(eq, Where::ten_spans_beyond, top_point - 1, 0xFFFFFFFFu),
               record(eq, Where::ten_spans_beyond, top_point, 0xFFFFFFFFu)});
    // The FFT multiband's band coupling some 550 spans above its limits:
    // its gains overflowed (the engine now takes it ten spans above).
    out.write("found-band-coupling-far-above", {record(out.selector("Mb3Coup"), Where::above, 0x8C, 0x8C8C8C8Cu)});
    // A classic multiband band's equalizer position at 0: the band's
    // steepness target was 0 / 0.
    out.write("found-band-equalizer-position-at-zero", {record(out.selector("MbEquB10"), Where::zero, 0, 0)});
    // A negative pre-amplifier (some -28) and a negative band volume, the
    // stereo image off: the stereo boost's band gains ran away to infinity
    // against a limit below 0.
    out.write("found-negative-band-volume-in-the-stereo-boost",
              {record(out.selector("MainPreA"), Where::below, 0, 0x002BFFFFu),
               record(out.selector("MbMaxB09"), Where::negated_inside, 0x61, 0x64656C62u),
               record(out.selector("StImagEn"), Where::ten_spans_beyond, 0, 0xFFFFFF00u)});
    return 0;
}
