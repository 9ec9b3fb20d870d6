// Fuzzes the audio input path of the console: any bytes as the input, read
// once as a stream (standard input) and once as a measured named file,
// through the WAVE header walk, the format check and the processing loop (a
// stand-in engine that only delays) to an output in memory. A run that goes
// through must write exactly the input's length; a refused format must write
// nothing; the stream and the file must give the same exit code and the same
// bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console_run.h"
#include "console_fixture.h"

namespace {

struct Output {
    int exit_code = -1;
    std::string bytes;
};

Output run(const uint8_t* data, size_t size, bool named) {
    static std::FILE* console_sink = std::fopen("/dev/null", "w");
    Output result;
    std::string name = "-";
    std::FILE* input = nullptr;
    int fd = -1;
    if (named) {
        fd = ::memfd_create("aurivox-input", 0);
        if (fd < 0) std::abort();
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::write(fd, data + at, size - at);
            if (n <= 0) std::abort();
            at += static_cast<size_t>(n);
        }
        name = "/proc/self/fd/" + std::to_string(fd);
    } else {
        // An empty memory stream is refused by some C libraries: the null
        // device is an empty stream too.
        input = size ? ::fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
        if (!input) std::abort();
    }
    char* out_buffer = nullptr;
    size_t out_size = 0;
    std::FILE* output = ::open_memstream(&out_buffer, &out_size);
    if (!output) std::abort();

    console_test::DelayEngine engine(37, 1.0f);
    const char* argv[] = {"aurivox", "-q", "-s", "", name.c_str(), "-"};
    console::ConsoleStreams streams;
    streams.input = input;
    streams.output = output;
    streams.console = console_sink;
    result.exit_code = console::run_console(6, argv, engine, streams);
    std::fclose(output);
    result.bytes.assign(out_buffer, out_size);
    std::free(out_buffer);
    if (input) std::fclose(input);
    if (fd >= 0) ::close(fd);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Output stream = run(data, size, false);
    const Output file = run(data, size, true);
    for (const Output& o : {stream, file}) {
        if (o.exit_code == 0 && o.bytes.size() != size) std::abort();
        if (o.exit_code == 1 && !o.bytes.empty()) std::abort();
        if (o.exit_code != 0 && o.exit_code != 1) std::abort();
    }
    if (stream.exit_code != file.exit_code || stream.bytes != file.bytes) std::abort();
    return 0;
}
