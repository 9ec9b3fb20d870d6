// Fuzzes the schedule texts: any bytes become a PS and a RadioText schedule
// (split at the first zero byte), parsed item by item and split into frames
// while the group source sends groups. File escapes point into a private
// folder holding a short file, a file that includes itself, a named pipe and
// an empty file. Every group sent must carry valid checkwords.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "composite/rds_channel.h"
#include "composite/rds_clock.h"
#include "composite/rds_encoder.h"
#include "composite/rds_group_source.h"

namespace {

void write(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A folder of files for the escapes to name, made once; the process works in it.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/rds-fuzz-XXXXXX";
        if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
        write("a", "<|2s:A\\T2h/B\\R\"a\"");
        write("s", "X\\F\"s\"/\\F\"s\"\\F\"s\"");
        write("e", "");
        mkfifo("p", 0600);
    }
};

bool valid(uint32_t block, uint32_t offset) {
    return (block & 0x3FF) == (rds_checkword(static_cast<uint16_t>(block >> 10)) ^ offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    static const FixedRdsClock clock(1796953800);  // second 0: clock time too
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string ps = input.substr(0, split);
    const std::string rt = split == std::string::npos ? std::string() : input.substr(split + 1);

    RdsEncoder rds;
    RdsGroupSource& source = *rds.group_source;
    source.clock = &clock;
    rds.set_ps_text(ps.c_str());
    rds.set_radiotext(rt.c_str());
    const uint32_t offsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};
    for (int g = 0; g < 48; ++g) {
        int32_t bit = 0;
        for (int i = 0; i < 104; ++i) source.next_bit(bit);
        for (int k = 0; k < 4; ++k)
            if (!valid(source.group_buffer[k], offsets[k])) std::abort();
        if (g == 24) rds.set_radiotext(ps.c_str());
    }
    return 0;
}
