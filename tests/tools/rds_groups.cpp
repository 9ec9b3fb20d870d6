// Prints the RDS groups the program sends for a settings file:
//   rds_groups SETTINGS_FILE COUNT [UNIX_TIME]
// The first COUNT groups of the group source, with the clock standing at
// UNIX_TIME (default: now), one group a line as its four 26-bit blocks in
// hexadecimal (information word, then checkword plus offset word), e.g.
//   3FFFC31 000347F 38335E9 10508CA
// Local time (the clock-time group's offset, the time escapes) follows TZ.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"
#include "engine/engine.h"
#include "params/parameter_registry.h"

namespace {

constexpr long long most_groups = 100000000;

bool read_number(const char* text, long long low, long long high, long long& out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: rds_groups SETTINGS_FILE COUNT [UNIX_TIME]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    long long count = 0;
    long long time = RdsClock::system().now();
    if (!read_number(argv[2], 0, most_groups, count)) return usage();
    if (argc == 4 && !read_number(argv[3], INT64_MIN / 2, INT64_MAX / 2, time)) return usage();

    Engine engine;
    ParameterRegistry registry(engine);
    engine.apply_console_defaults();
    registry.pull_engine_into_registry(&engine);
    VxsLoadRequest request;
    if (!request.load(&engine, registry, argv[1])) {
        std::fprintf(stderr, "rds_groups: cannot read the settings file %s\n", argv[1]);
        return 1;
    }

    FixedRdsClock clock(time);
    RdsGroupSource& source = *engine.rds_encoder->group_source;
    source.clock = &clock;
    constexpr int bits_per_block = RdsGroupSource::bits_per_block;
    for (long long g = 0; g < count; ++g) {
        uint32_t blocks[RdsGroupSource::blocks_per_group] = {};
        int misses = 0;
        for (uint32_t& block : blocks)
            for (int i = 0; i < bits_per_block;) {
                int32_t bit = 0;
                // A turn without a bit sends nothing: take the next.
                if (!source.next_bit(bit)) {
                    if (++misses > 1000) {
                        std::fprintf(stderr, "rds_groups: the group source gives no bits\n");
                        return 1;
                    }
                    continue;
                }
                block = (block << 1) | static_cast<uint32_t>(bit);
                ++i;
            }
        std::printf("%07" PRIX32 " %07" PRIX32 " %07" PRIX32 " %07" PRIX32 "\n", blocks[0], blocks[1], blocks[2],
                    blocks[3]);
    }
    source.clock = &RdsClock::system();
    return std::fflush(stdout) == 0 ? 0 : 2;
}
