// Fuzzes the settings file reader: any bytes are read into a document and
// applied to a registry with one item of every value class and the items of
// the older-key translations. Afterwards every number must be finite and
// every integer within its item's limits (a real is stored as read, beyond its
// limits too), and writing, reading and writing again must give the same
// text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "params/vxs_reader.h"
#include "test_registry.h"

namespace {

void check_limits(ParameterRegistry& r) {
    for (int32_t i = 0; i < r.item_count(); ++i) {
        ParamItem* item = r.item_at_index(i);
        if (auto* f = dynamic_cast<FloatParam*>(item)) {
            if (!std::isfinite(f->value)) std::abort();
        } else if (auto* n = dynamic_cast<IntParam*>(item)) {
            if (n->value < n->minimum || n->value > n->maximum) std::abort();
        } else if (auto* c = dynamic_cast<CurveParam*>(item)) {
            for (float p : c->curve.values)
                if (!std::isfinite(p)) std::abort();
        }
    }
}

void load_document(ParameterRegistry& r, const IniDocument& d) {
    r.translate_legacy_keys(d);
    r.apply_document(d, false, nullptr);
    r.fill_in_missing_keys(d);
    r.enforce_stereo_switch(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParameterRegistry first;
    test_registry::build(first);
    load_document(first, test_registry::read_document(std::string(reinterpret_cast<const char*>(data), size)));
    check_limits(first);

    std::string text = first.vxs_text();
    ParameterRegistry second;
    test_registry::build(second);
    load_document(second, test_registry::read_document(text));
    check_limits(second);
    if (second.vxs_text() != text) std::abort();
    return 0;
}
