/*
 * Tests how the console carries a RIFF/WAVE header from an AudioInput to an AudioOutput before the
 * audio. pass_wave_header and WaveHeader copy the opening and every chunk up to and including the
 * data chunk's own header, name each chunk on the message stream when one is given, and leave the
 * input at the first audio sample. WaveHeader splits the work: examine walks only as far as the
 * format and may refuse it, then pass copies and reaches the data chunk. The outcome tells wave,
 * raw, unsupported and input_ended apart.
 */
#include "console/wave_header.h"

#include <gtest/gtest.h>

#include "console_fixture.h"

namespace {

using namespace console_test;
using console::HeaderOutcome;
using console::WaveFormat;

// The audio after a header: a ramp of `samples` samples.
Bytes audio(std::size_t samples) { return ramp_bytes(samples, 11); }

// Each case gives the bytes the output must match exactly and the audio that must then be read
// back; messages give each chunk's size as read, even a pipe's 0xFFFFFFFF or a size past the end
// of input.
TEST(WaveHeader, CopiesTheHeaderAndEveryChunkBeforeData) {
    struct Case {
        const char* name;
        Bytes header;        // what must reach the output unchanged
        Bytes after;         // what follows in the input
        HeaderOutcome outcome;
        std::string messages;
    };
    // A LIST body of 17 bytes, an odd size, after which later chunks must still be found.
    const Bytes list_body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 0};
    // A body of 40000 bytes, longer than a block, for a chunk that cannot be copied in one block.
    const Bytes big_body(40000, 0x5A);
    // Identifiers in messages stop at a zero byte, so "a\0bc" shows as "a", and control bytes such
    // as ESC, backspace and 0x7f show as \x escapes. Input ending within the chunks gives
    // input_ended with only whole chunk headers reported, and a rate of 48000 is still processed.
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
        {"zero byte in an identifier",
         riff(0x100, {chunk("fmt ", fmt_body(16)), chunk("a\0bc", Bytes(4, 2)), data_header(8)}), audio(4),
         HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"a\", copying 4 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 8 bytes\n"},
        {"terminal control bytes in an identifier: escaped",
         riff(0x100, {chunk("fmt ", fmt_body(16)), chunk("\x1b[2J", Bytes(2, 2)), chunk("\b\b\x7f" "A", Bytes(2, 2)),
                      data_header(8)}),
         audio(4), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"\\x1b[2J\", copying 2 bytes\n"
         "Encountered RIFF/WAVE header \"\\x08\\x08\\x7fA\", copying 2 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 8 bytes\n"},
        {"chunks before the format chunk", riff(0x100, {chunk("bext", big_body), chunk("fmt ", fmt_body(16)),
                                                        chunk("LIST", list_body), data_header(400)}),
         audio(200), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"bext\", copying 40000 bytes\n"
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"LIST\", copying 17 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 400 bytes\n"},
        {"another rate is processed", riff(0x100, {chunk("fmt ", format_body(16, 1, 2, 48000, 16)), data_header(8)}),
         audio(4), HeaderOutcome::wave,
         "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
         "Encountered RIFF/WAVE header \"data\", processing 8 bytes\n"},
    };
    // One directory serves every case; each case rewrites in.wav and opens new input and output
    // objects.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.wav"), concat(c.header, c.after));
        console::AudioInput in;
        console::AudioOutput out;
        ASSERT_TRUE(in.open(dir.file("in.wav"), nullptr));
        ASSERT_TRUE(out.open(dir.file("out.wav"), nullptr));
        // Messages go to a temporary file so that read_back can compare them as text.
        std::FILE* messages = std::tmpfile();
        EXPECT_EQ(console::pass_wave_header(in, out, messages), c.outcome);
        EXPECT_EQ(read_back(messages), c.messages);
        std::fclose(messages);
        // The audio that follows is read from its first sample on.
        std::int16_t s;
        std::vector<std::int16_t> rest;
        while (in.read_sample(s, false)) rest.push_back(s);
        // The samples left must be exactly those after the header, so the pass consumed the header
        // and nothing more; in the input_ended cases nothing is left.
        EXPECT_EQ(rest, samples_of(c.after));
        ASSERT_TRUE(out.finish());
        // An odd trailing byte of a truncated header is never delivered.
        Bytes copied = c.header;
        if (copied.size() % 2) copied.pop_back();
        EXPECT_EQ(read_file(dir.file("out.wav")), copied);
    }
}

// Audio that is not 16-bit stereo PCM, or whose format cannot be found
// before the audio, is refused by the first step: nothing is written, and
// the refusal names what was found.
TEST(WaveHeader, OtherFormatsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        Bytes input;
        std::string problem;
    };
    // Wraps a format body in a file with a 400-byte data chunk and 200 samples, so only the format
    // differs from case to case.
    const auto wave_of = [](const Bytes& format) {
        return riff(0x100, {chunk("fmt ", format), data_header(400), audio(200)});
    };
    // A 40-byte extensible PCM format with its final byte flipped, which the expected problem
    // reports as an unknown sub-format.
    Bytes extensible_unknown = format_body(40, 1, 2, 44100, 16);
    extensible_unknown[39] ^= 0xFF;
    // Overwrites the first four bytes, the RIFF identifier, so the same file opens as RF64 or
    // RIFX.
    const auto renamed = [](Bytes b, const char* id) {
        std::copy(id, id + 4, b.begin());
        return b;
    };
    // The problem names the container, or the format tag with channels and bits. A 0xFFFE tag in
    // an 18-byte chunk is an unknown sub-format and a 14-byte chunk is too short. A chunk
    // declaring 0xFFFFFFF0 bytes, then held_limit zeros, makes examine give up after the first
    // held_limit bytes.
    const Case cases[] = {
        {"RF64", renamed(wave_of(fmt_body(16)), "RF64"), "RF64, 64-bit sizes"},
        {"RIFX", renamed(wave_of(fmt_body(16)), "RIFX"), "RIFX, big-endian"},
        {"32-bit float", wave_of(format_body(16, 3, 2, 44100, 32)), "IEEE float, 2 channels, 32 bits"},
        {"24-bit", wave_of(format_body(16, 1, 2, 44100, 24)), "PCM, 2 channels, 24 bits"},
        {"8-bit", wave_of(format_body(18, 1, 2, 44100, 8)), "PCM, 2 channels, 8 bits"},
        {"mono", wave_of(format_body(16, 1, 1, 44100, 16)), "PCM, 1 channel, 16 bits"},
        {"six channels", wave_of(format_body(40, 1, 6, 48000, 16)), "extensible PCM, 6 channels, 16 bits"},
        {"extensible float", wave_of(format_body(40, 3, 2, 44100, 32)), "extensible IEEE float, 2 channels, 32 bits"},
        {"extensible, unknown sub-format", wave_of(extensible_unknown),
         "extensible, unknown sub-format, 2 channels, 16 bits"},
        {"extensible tag in a short chunk", wave_of(format_body(18, 0xFFFE, 2, 44100, 16)),
         "extensible, unknown sub-format, 2 channels, 16 bits"},
        {"MPEG", wave_of(format_body(16, 0x55, 2, 44100, 0)), "MPEG layer 3, 2 channels, 0 bits"},
        {"unknown tag", wave_of(format_body(16, 0x1234, 2, 44100, 16)), "format tag 0x1234, 2 channels, 16 bits"},
        {"a short format chunk", wave_of(Bytes(14, 1)), "a fmt chunk of 14 bytes"},
        {"no format before the data", riff(0x100, {chunk("LIST", Bytes(6, 1)), data_header(400), audio(200)}),
         "no fmt chunk before the data"},
        {"no format within the held limit",
         riff(0xFFFFFFFF, {chunk("junk", Bytes(), 0xFFFFFFF0), Bytes(console::WaveHeader::held_limit, 0)}),
         "no audio format within the first 16777216 bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("in.wav"), c.input);
        console::AudioInput in;
        ASSERT_TRUE(in.open(dir.file("in.wav"), nullptr));
        console::WaveHeader header;
        // examine refuses first; pass after a refusal also returns unsupported, and the output is
        // still empty after finish.
        EXPECT_EQ(header.examine(in, nullptr), HeaderOutcome::unsupported);
        EXPECT_EQ(header.problem(), c.problem);
        console::AudioOutput out;
        ASSERT_TRUE(out.open(dir.file("out.wav"), nullptr));
        EXPECT_EQ(header.pass(in, out, nullptr), HeaderOutcome::unsupported);
        ASSERT_TRUE(out.finish());
        EXPECT_TRUE(read_file(dir.file("out.wav")).empty());
    }
    // The supported forms, and what the header tells of them.
    for (const Bytes& format : {fmt_body(16), fmt_body(18), fmt_body(40), format_body(16, 1, 2, 22050, 16)}) {
        const WaveFormat f = console::read_wave_format(format.data(), static_cast<std::uint32_t>(format.size()));
        EXPECT_TRUE(console::is_supported(f)) << console::describe(f);
        write_file(dir.file("in.wav"), wave_of(format));
        console::AudioInput in;
        ASSERT_TRUE(in.open(dir.file("in.wav"), nullptr));
        console::WaveHeader header;
        // examine reads the format, whose rate must match read_wave_format's, but stops before the
        // data chunk; only pass learns its size of 400.
        EXPECT_EQ(header.examine(in, nullptr), HeaderOutcome::wave);
        ASSERT_TRUE(header.format());
        EXPECT_EQ(header.format()->sample_rate, f.sample_rate);
        EXPECT_FALSE(header.data_size()) << "the walk stops after the format";
        console::AudioOutput out;
        ASSERT_TRUE(out.open(dir.file("out.wav"), nullptr));
        EXPECT_EQ(header.pass(in, out, nullptr), HeaderOutcome::wave);
        EXPECT_EQ(header.data_size(), 400u);
    }
}

// The audio ends before its "data" chunk's size runs out only where the RIFF
// size counts a chunk after it: otherwise the size may be a guess.
TEST(WaveHeader, TheAudioEndsBeforeChunksTheRiffSizeCounts) {
    struct Case {
        std::uint32_t riff_size, data_size;
        std::optional<std::uint32_t> audio_bytes;
    };
    // The RIFF size counts 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the data header, 36 in
    // all, plus the data. With 400 data bytes, 444 leaves room for one more chunk header, so the
    // audio ends after 400 bytes; 443 and 436 leave no room and give nothing. With 401 bytes the
    // pad byte comes first, so 446 is needed and 445 is too little. Sizes of 0 and 0xFFFFFFFF give
    // no count.
    const Case cases[] = {
        {36 + 400 + 8, 400, 400u},          // room for a chunk header
        {36 + 401 + 1 + 8, 401, 401u},      // after the pad byte
        {36 + 401 + 8, 401, std::nullopt},  // the pad byte leaves too little room
        {36 + 400 + 7, 400, std::nullopt},
        {36 + 400, 400, std::nullopt},      // the data ends the RIFF
        {0, 400, std::nullopt},
        {0xFFFFFFFF, 400, std::nullopt},
        {0xFFFFFFFF, 0xFFFFFFFF, std::nullopt},
        {0xFFFFFFFF, 0, std::nullopt},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.riff_size << " / " << c.data_size);
        write_file(dir.file("in.wav"), riff(c.riff_size, {chunk("fmt ", fmt_body(16)), data_header(c.data_size), audio(4)}));
        console::AudioInput in;
        console::AudioOutput out;
        ASSERT_TRUE(in.open(dir.file("in.wav"), nullptr));
        ASSERT_TRUE(out.open(dir.file("out.wav"), nullptr));
        console::WaveHeader header;
        header.examine(in, nullptr);
        // Nothing is known after examine alone; the count comes from pass, which reaches the data
        // chunk.
        EXPECT_FALSE(header.audio_bytes_before_chunks());
        ASSERT_EQ(header.pass(in, out, nullptr), HeaderOutcome::wave);
        EXPECT_EQ(header.audio_bytes_before_chunks(), c.audio_bytes);
    }
}

// Input too short for the opening, or not a RIFF or RF64 file of form WAVE, is taken as raw PCM:
// one message, and nothing copied.
TEST(WaveHeader, AnythingElseIsRawAndCopiesNothing) {
    struct Case {
        const char* name;
        Bytes input;
    };
    Bytes riff_not_wave = riff(0x100);
    // Replaces the first letter of the form type at offset 8, so the file is RIFF but not WAVE.
    riff_not_wave[8] = 'A';
    Bytes rf64_not_wave = riff_not_wave;
    std::copy_n("RF64", 4, rf64_not_wave.begin());
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V'}},
        {"RIFF but not WAVE", concat(riff_not_wave, audio(10))},
        {"RF64 but not WAVE", concat(rf64_not_wave, audio(10))},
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
