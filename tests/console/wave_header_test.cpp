#include "console/wave_header.h"

#include <gtest/gtest.h>

#include "console_fixture.h"

namespace {

using namespace console_test;
using console::HeaderOutcome;

// The audio after a header: a ramp of `samples` samples.
Bytes audio(std::size_t samples) { return ramp_bytes(samples, 11); }

TEST(WaveHeader, CopiesTheHeaderAndEveryChunkBeforeData) {
    struct Case {
        const char* name;
        Bytes header;        // what must reach the output unchanged
        Bytes after;         // what follows in the input
        HeaderOutcome outcome;
        std::string messages;
    };
    const Bytes list_body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 0};
    const Bytes big_body(40000, 0x5A);
    const Case cases[] = {
        {"fmt 16", riff(0x100, {chunk("fmt ", fmt_body(16)), data_header(400)}), audio(200),
         HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"fmt 18", riff(0x100, {chunk("fmt ", fmt_body(18)), data_header(400)}), audio(200),
         HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 18 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"fmt 40", riff(0x100, {chunk("fmt ", fmt_body(40)), data_header(400)}), audio(200),
         HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 40 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"LIST with odd size before data",
         riff(0x100, {chunk("fmt ", fmt_body(16)), chunk("LIST", list_body), data_header(400)}),
         audio(200), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"LIST\", copying 17 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"chunk larger than a block",
         riff(0x100, {chunk("fmt ", fmt_body(16)), chunk("junk", big_body), data_header(400)}),
         audio(200), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"junk\", copying 40000 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"pipe sizes 0xFFFFFFFF",
         riff(0xFFFFFFFF, {chunk("fmt ", fmt_body(16)), data_header(0xFFFFFFFF)}), audio(200),
         HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 4294967295 bytes\n"},
        {"no data chunk: stops at the end of input",
         riff(0x100, {chunk("fmt ", fmt_body(16)), chunk("LIST", list_body)}), {},
         HeaderOutcome::input_ended,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"LIST\", copying 17 bytes\n"},
        {"chunk size beyond the end of input", riff(0x100, {chunk("LIST", Bytes(10, 1), 0xFFFFFFFF)}), {},
         HeaderOutcome::input_ended, "Encountered RIFF/WAVE header \"LIST\", copying 4294967295 bytes\n"},
        {"cut inside a chunk header", riff(0x100, {Bytes{'f', 'm', 't', ' ', 16, 0}}), {},
         HeaderOutcome::input_ended, ""},
        {"just RIFF and WAVE", riff(0x100), {}, HeaderOutcome::input_ended, ""},
        {"zero byte in an identifier", riff(0x100, {chunk("a\0bc", Bytes(4, 2)), data_header(8)}),
         audio(4), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"a\", copying 4 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 8 bytes\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.wav"), concat(c.header, c.after));
        console::AudioInput in;
        console::AudioOutput out;
        ASSERT_TRUE(in.open(dir.file("in.wav"), nullptr));
        ASSERT_TRUE(out.open(dir.file("out.wav"), nullptr));
        std::FILE* messages = std::tmpfile();
        EXPECT_EQ(console::pass_wave_header(in, out, messages), c.outcome);
        EXPECT_EQ(read_back(messages), c.messages);
        std::fclose(messages);
        // The audio that follows is read from its first sample on.
        std::int16_t s;
        std::vector<std::int16_t> rest;
        while (in.read_sample(s, false)) rest.push_back(s);
        EXPECT_EQ(rest, samples_of(c.after));
        ASSERT_TRUE(out.finish());
        // An odd trailing byte of a truncated header is never delivered.
        Bytes copied = c.header;
        if (copied.size() % 2) copied.pop_back();
        EXPECT_EQ(read_file(dir.file("out.wav")), copied);
    }
}

TEST(WaveHeader, AnythingElseIsRawAndCopiesNothing) {
    struct Case {
        const char* name;
        Bytes input;
    };
    Bytes riff_not_wave = riff(0x100);
    riff_not_wave[8] = 'A';
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V'}},
        {"RIFF but not WAVE", concat(riff_not_wave, audio(10))},
        {"plain audio", audio(1000)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.raw"), c.input);
        console::AudioInput in;
        console::AudioOutput out;
        ASSERT_TRUE(in.open(dir.file("in.raw"), nullptr));
        ASSERT_TRUE(out.open(dir.file("out.raw"), nullptr));
        std::FILE* messages = std::tmpfile();
        EXPECT_EQ(console::pass_wave_header(in, out, messages), HeaderOutcome::raw);
        EXPECT_EQ(read_back(messages), "No RIFF/WAVE header found, assuming raw PCM data.\n");
        std::fclose(messages);
        // Quiet: no message, same outcome.
        console::AudioInput again;
        ASSERT_TRUE(again.open(dir.file("in.raw"), nullptr));
        EXPECT_EQ(console::pass_wave_header(again, out, nullptr), HeaderOutcome::raw);
        ASSERT_TRUE(out.finish());
        EXPECT_TRUE(read_file(dir.file("out.raw")).empty());
    }
}

}  // namespace
