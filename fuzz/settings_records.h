// The settings fuzz target's input: records of eight bytes, each setting one
// walked item (tests/support/settings_space.h). Shared by the target and the
// program that writes its seeds.
//
// A record: a 16-bit item selector (little-endian, over the walked items), a
// mode, an extra byte (a curve's point; bit 0 of an integer's asks for a
// write straight into its engine field) and a 32-bit value (little-endian).
// The mode says where the value lies for a real, an integer or a curve point:
// inside the limits, at either limit, below or above them by up to a thousand
// spans (span = maximum - minimum), zero, a negated value from inside, or ten
// spans beyond (below when the value is under half its range, else above).
// A choice takes an option in mode `inside`, any other mode writes the placed
// key straight into its field. A switch takes bit 0 of the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace settings_records {

constexpr size_t record_size = 8;

enum class Where : uint8_t { inside, minimum, maximum, below, above, zero, negated_inside, ten_spans_beyond, count };

struct Record {
    uint16_t selector = 0;
    Where where = Where::inside;
    uint8_t extra = 0;
    uint32_t value = 0;
    double fraction() const { return value / 4294967295.0; }
};

inline Record read_record(const uint8_t* p) {
    Record r;
    r.selector = static_cast<uint16_t>(p[0] | (p[1] << 8));
    r.where = static_cast<Where>(p[2] % static_cast<uint8_t>(Where::count));
    r.extra = p[3];
    r.value = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) | (static_cast<uint32_t>(p[6]) << 16) |
              (static_cast<uint32_t>(p[7]) << 24);
    return r;
}

inline void write_record(const Record& r, uint8_t* p) {
    p[0] = static_cast<uint8_t>(r.selector & 0xFF);
    p[1] = static_cast<uint8_t>(r.selector >> 8);
    p[2] = static_cast<uint8_t>(r.where);
    p[3] = r.extra;
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(r.value >> (8 * i));
}

}  // namespace settings_records
