#include "console/audio_input.h"
#include "console/audio_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "console_fixture.h"
#include "platform/write_signals.h"

namespace {

using namespace console_test;
using console::AudioInput;
using console::AudioOutput;

std::vector<std::int16_t> read_all(AudioInput& in, bool rewind_first = false) {
    std::vector<std::int16_t> v;
    std::int16_t s;
    bool rewind = rewind_first;
    while (in.read_sample(s, rewind)) {
        v.push_back(s);
        rewind = false;
    }
    return v;
}

// Whole samples are handed out; an odd last byte is kept apart, for the
// output to end with. A measured file is read up to its measured samples
// only (as the processing loop does), so its odd byte may still be unread.
TEST(AudioInput, HandsOutWholeSamplesAcrossBlocksAndKeepsAnOddByte) {
    TempDir dir;
    for (std::size_t bytes : {0u, 1u, 2u, 13u, 65535u, 65536u, 65537u, 131073u, 200001u}) {
        Bytes data;
        for (std::size_t k = 0; k < bytes; ++k) data.push_back(static_cast<unsigned char>(k * 37 + k / 256 + 1));
        const std::optional<unsigned char> odd =
            bytes % 2 ? std::optional<unsigned char>(data.back()) : std::nullopt;
        write_file(dir.file("in.raw"), data);
        AudioInput in;
        ASSERT_TRUE(in.open(dir.file("in.raw"), nullptr));
        EXPECT_EQ(in.sample_total(), static_cast<std::int64_t>(bytes / 2));
        std::vector<std::int16_t> got;
        std::int16_t s;
        while (static_cast<std::int64_t>(got.size()) < *in.sample_total() && in.read_sample(s, false)) got.push_back(s);
        EXPECT_EQ(got, samples_of(data)) << bytes;
        EXPECT_EQ(in.trailing_odd_byte(), odd) << bytes;

        std::FILE* standard = std::tmpfile();
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), standard);
        std::rewind(standard);
        AudioInput stream;
        ASSERT_TRUE(stream.open("-", standard));
        EXPECT_EQ(read_all(stream), samples_of(data)) << bytes;
        EXPECT_EQ(stream.trailing_odd_byte(), odd) << bytes << " from a stream";
        std::fclose(standard);
    }
}

// After a look at the first six samples, a rewind hands out every delivered
// sample again from the first, and no more, however short the input.
TEST(AudioInput, RewindAfterTheFirstSixSamples) {
    TempDir dir;
    for (std::size_t bytes : {0u, 4u, 11u, 12u, 13u, 200u}) {
        Bytes data;
        for (std::size_t k = 0; k < bytes; ++k) data.push_back(static_cast<unsigned char>(k + 1));
        write_file(dir.file("in.raw"), data);
        AudioInput in;
        ASSERT_TRUE(in.open(dir.file("in.raw"), nullptr));
        std::int16_t s;
        for (int k = 0; k < 6; ++k) in.read_sample(s, false);
        EXPECT_EQ(read_all(in, true), samples_of(data)) << bytes;
    }
}

TEST(AudioInput, SizesBeyondFourGigabytesAreMeasuredWhole) {
    TempDir dir;
    const std::string path = dir.file("big.raw");
    const std::int64_t bytes = 5'000'000'001;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, bytes), 0);  // sparse: no disk space used
    ::close(fd);
    AudioInput in;
    ASSERT_TRUE(in.open(path, nullptr));
    EXPECT_EQ(in.sample_total(), bytes / 2);
}

TEST(AudioInput, StreamsAreReadToTheirEnd) {
    TempDir dir;
    const Bytes data = ramp_bytes(70000);

    // Standard input: never measured.
    std::FILE* standard = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), standard);
    std::rewind(standard);
    AudioInput from_stdin;
    ASSERT_TRUE(from_stdin.open("-", standard));
    EXPECT_FALSE(from_stdin.sample_total());
    EXPECT_EQ(read_all(from_stdin), samples_of(data));
    std::fclose(standard);

    // A named pipe cannot seek: it is read like standard input, not taken as empty.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { write_file(fifo, data); });
    AudioInput from_fifo;
    ASSERT_TRUE(from_fifo.open(fifo, nullptr));
    EXPECT_FALSE(from_fifo.sample_total());
    EXPECT_EQ(read_all(from_fifo), samples_of(data));
    writer.join();
}

// Where a "data" chunk says the audio ends, reads stop; the bytes after it
// come out piece by piece, from the block the audio ended in on to the end
// of the input, whatever the block boundaries.
TEST(AudioInput, BytesPastTheStatedEndOfTheAudio) {
    TempDir dir;
    struct Case {
        std::size_t bytes;        // of the whole input
        std::int64_t skip;        // samples read before the audio starts
        std::int64_t audio;       // its stated length in samples
    };
    const Case cases[] = {
        {1000, 22, 300}, {1001, 22, 300},             // within the first block
        {200001, 22, 32746}, {200001, 22, 32747},     // to the first block's end, and one past it
        {200000, 22, 0}, {140000, 10, 69990},         // nothing of the audio; nothing after it
        {1000, 22, 600},                              // stated beyond the input: no bytes past it
    };
    for (const Case& c : cases) {
        for (const bool stream : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.bytes << " bytes, audio " << c.audio << (stream ? ", stream" : ""));
            Bytes data;
            for (std::size_t k = 0; k < c.bytes; ++k) data.push_back(static_cast<unsigned char>(k * 29 + k / 251));
            write_file(dir.file("in.raw"), data);
            std::FILE* standard = stream ? std::fopen(dir.file("in.raw").c_str(), "rb") : nullptr;
            AudioInput in;
            ASSERT_TRUE(in.open(stream ? "-" : dir.file("in.raw"), standard));
            std::int16_t s;
            for (std::int64_t k = 0; k < c.skip; ++k) ASSERT_TRUE(in.read_sample(s, false));
            in.end_audio_after(c.audio);
            std::vector<float> got(static_cast<std::size_t>(c.audio) + 10);
            const int n = in.read_samples(got.data(), static_cast<int>(got.size()), false);
            const std::int64_t delivered = std::min<std::int64_t>(c.audio, static_cast<std::int64_t>(c.bytes / 2) - c.skip);
            EXPECT_EQ(n, delivered);
            EXPECT_FALSE(in.read_sample(s, false));
            Bytes past;
            const unsigned char* piece = nullptr;
            for (std::size_t k; (k = in.read_past_audio(piece)) > 0;) past.insert(past.end(), piece, piece + k);
            const std::size_t end_of_audio = 2 * static_cast<std::size_t>(c.skip + c.audio);
            EXPECT_EQ(past, end_of_audio <= c.bytes ? Bytes(data.begin() + end_of_audio, data.end()) : Bytes());
            EXPECT_FALSE(in.read_failed());
            if (standard) std::fclose(standard);
        }
    }
}

// A stream that fails to read (a folder as standard input) is told apart
// from one that ends.
TEST(AudioInput, ReadErrorsAreToldFromTheEnd) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    write_file(dir.file("in.raw"), ramp_bytes(10));
    for (const bool folder : {true, false}) {
        std::FILE* standard = std::fopen(dir.file(folder ? "folder" : "in.raw").c_str(), "rb");
        ASSERT_NE(standard, nullptr);
        AudioInput in;
        ASSERT_TRUE(in.open("-", standard));
        EXPECT_EQ(read_all(in).size(), folder ? 0u : 10u);
        EXPECT_EQ(in.read_failed(), folder);
        std::fclose(standard);
    }
}

TEST(AudioStreams, OpenFailures) {
    TempDir dir;
    AudioInput in;
    EXPECT_FALSE(in.open(dir.file("missing.wav"), nullptr));
    // A folder is no audio input, although it opens for reading.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_FALSE(in.open(dir.file("folder"), nullptr));
    AudioOutput out;
    EXPECT_FALSE(out.open(dir.file("no/such/folder/out.wav"), nullptr));
    EXPECT_FALSE(out.open(dir.file("folder"), nullptr));
}

TEST(AudioOutput, WritesBlocksAndThePartialRing) {
    TempDir dir;
    const auto samples = ramp(100001);
    AudioOutput out;
    ASSERT_TRUE(out.open(dir.file("out.raw"), nullptr));
    for (std::int16_t s : samples) ASSERT_TRUE(out.put_sample(s));
    ASSERT_TRUE(out.finish());
    EXPECT_EQ(samples_of(read_file(dir.file("out.raw"))), samples);

    // Bytes put after the samples come after the partial ring.
    AudioOutput odd;
    ASSERT_TRUE(odd.open(dir.file("odd.raw"), nullptr));
    for (std::int16_t s : samples) ASSERT_TRUE(odd.put_sample(s));
    const unsigned char after[] = {0xA5, 0x01, 0x02};
    ASSERT_TRUE(odd.put_bytes(after, 1));
    ASSERT_TRUE(odd.put_bytes(after + 1, 2));
    EXPECT_EQ(odd.size(), static_cast<std::int64_t>(2 * samples.size() + 3));
    ASSERT_TRUE(odd.finish());
    const Bytes written = read_file(dir.file("odd.raw"));
    ASSERT_EQ(written.size(), 2 * samples.size() + 3);
    EXPECT_EQ(Bytes(written.end() - 3, written.end()), Bytes(after, after + 3));
    EXPECT_EQ(samples_of(Bytes(written.begin(), written.end() - 3)), samples);
}

// A file output can have bytes rewritten in place (a header's sizes) and
// goes on at its end; a pipe, a file opened to append and a file written
// after bytes of its own cannot.
TEST(AudioOutput, FilesTakeRewrittenBytes) {
    TempDir dir;
    AudioOutput file;
    ASSERT_TRUE(file.open(dir.file("out.raw"), nullptr));
    EXPECT_TRUE(file.is_file());
    for (std::int16_t s : ramp(40000)) file.put_sample(s);
    const unsigned char marks[] = {0xEE, 0xFF};
    EXPECT_TRUE(file.overwrite(2, marks, 2));
    EXPECT_TRUE(file.put_sample(0x1234));
    ASSERT_TRUE(file.finish());
    auto expected = ramp(40000);
    expected[1] = static_cast<std::int16_t>(0xFFEE);
    expected.push_back(0x1234);
    EXPECT_EQ(samples_of(read_file(dir.file("out.raw"))), expected);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* pipe_out = ::fdopen(fds[1], "wb");
    AudioOutput pipe;
    ASSERT_TRUE(pipe.open("-", pipe_out));
    EXPECT_FALSE(pipe.is_file());
    EXPECT_FALSE(pipe.overwrite(0, marks, 2));
    std::fclose(pipe_out);
    ::close(fds[0]);

    // Standard output into a file opened to append (every write lands at its
    // end), or into a file that already held bytes before this output
    // (offsets are no longer the header's): rewriting would put the bytes in
    // the wrong place, so neither counts as a file.
    for (const char* mode : {"ab", "wb+ after a byte"}) {
        const bool append = mode[0] == 'a';
        write_file(dir.file("shared.raw"), Bytes{0x55});
        std::FILE* shared = std::fopen(dir.file("shared.raw").c_str(), append ? "ab" : "rb+");
        ASSERT_TRUE(shared);
        if (!append) std::fseek(shared, 1, SEEK_SET);
        AudioOutput out;
        ASSERT_TRUE(out.open("-", shared));
        EXPECT_FALSE(out.is_file()) << mode;
        EXPECT_FALSE(out.overwrite(0, marks, 2)) << mode;
        std::fclose(shared);
    }
}

// A full disk or a reader that went away is reported, at the block write or
// at the final flush, never passed over.
TEST(AudioOutput, WriteErrorsAreReported) {
    platform::ignore_broken_pipe();
    struct Case {
        std::size_t samples;
        bool fails_in_ring;  // the failure shows at a block write, before finish
    };
    for (const Case& c : {Case{10, false}, Case{40000, true}}) {
        AudioOutput full;
        ASSERT_TRUE(full.open("/dev/full", nullptr));
        bool ok = true;
        for (std::size_t k = 0; k < c.samples && ok; ++k) ok = full.put_sample(1);
        EXPECT_EQ(ok, !c.fails_in_ring) << c.samples;
        EXPECT_FALSE(full.finish()) << c.samples;

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        std::FILE* pipe_out = ::fdopen(fds[1], "wb");
        AudioOutput broken;
        ASSERT_TRUE(broken.open("-", pipe_out));
        ok = true;
        for (std::size_t k = 0; k < c.samples && ok; ++k) ok = broken.put_sample(1);
        EXPECT_EQ(ok, !c.fails_in_ring) << c.samples;
        EXPECT_FALSE(broken.finish()) << c.samples;
        std::fclose(pipe_out);
    }
}

}  // namespace

// Reading in runs (any lengths, across blocks, after a rewind, past the end)
// hands out the same samples and leaves the same state as one read at a time.
TEST(AudioInput, RunsOfReadsMatchSingleReads) {
    TempDir dir;
    for (std::size_t bytes : {0u, 13u, 65536u, 65537u, 200001u}) {
        for (bool rewind_first : {false, true}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, rewind " << rewind_first);
            Bytes data;
            for (std::size_t k = 0; k < bytes; ++k) data.push_back(static_cast<unsigned char>(k * 37 + k / 256 + 1));
            write_file(dir.file("in.raw"), data);
            AudioInput single;
            AudioInput runs;
            ASSERT_TRUE(single.open(dir.file("in.raw"), nullptr));
            ASSERT_TRUE(runs.open(dir.file("in.raw"), nullptr));
            std::int16_t s;
            if (rewind_first) {
                for (int k = 0; k < 6; ++k) single.read_sample(s, false);
                for (int k = 0; k < 6; ++k) runs.read_sample(s, false);
            }
            std::vector<float> expected;
            for (bool rewind = rewind_first; single.read_sample(s, rewind); rewind = false)
                expected.push_back(static_cast<float>(s));
            std::vector<float> got;
            const int lengths[] = {1, 2047, 2048, 30000, 5, 32768, 40000};
            bool rewind = rewind_first;
            for (int k = 0;; k = (k + 1) % 7) {
                std::vector<float> run(static_cast<std::size_t>(lengths[k]));
                const int n = runs.read_samples(run.data(), lengths[k], rewind);
                rewind = false;
                got.insert(got.end(), run.begin(), run.begin() + n);
                if (n < lengths[k]) break;
            }
            EXPECT_EQ(got, expected);
            EXPECT_EQ(runs.trailing_odd_byte(), single.trailing_odd_byte());
            EXPECT_FALSE(runs.read_sample(s, false));
        }
    }
}

// Writing in runs gives the same file as one sample at a time, and a failed
// block write stops it.
TEST(AudioOutput, RunsOfSamplesMatchSingleSamples) {
    TempDir dir;
    const auto samples = ramp(100001);
    AudioOutput out;
    ASSERT_TRUE(out.open(dir.file("out.raw"), nullptr));
    std::size_t done = 0;
    for (int n : {1, 4096, 30000, 2, 32768, 33134}) {
        ASSERT_TRUE(out.put_samples(samples.data() + done, n));
        done += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(done, samples.size());
    ASSERT_TRUE(out.finish());
    EXPECT_EQ(samples_of(read_file(dir.file("out.raw"))), samples);

    AudioOutput full;
    ASSERT_TRUE(full.open("/dev/full", nullptr));
    EXPECT_TRUE(full.put_samples(samples.data(), 32767));
    EXPECT_FALSE(full.put_samples(samples.data(), 2));
    EXPECT_FALSE(full.finish());
}
