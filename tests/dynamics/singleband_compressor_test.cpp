#include "dynamics/singleband_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "dynamics/block_runner.h"
#include "dynamics/rms_agc.h"
#include "dynamics/singleband_rms_compressor.h"

namespace {

// The peak compressor as the chain drives it: the window tables and the
// overlap before every block.
std::function<float*(float*)> peak_stage(SinglebandCompressor& c, BlockRunner& r) {
    return [&c, &r](float* b) {
        c.overlap_length = r.context.length;
        c.overlap_weights = r.masks.synthesis_frames;
        c.inverse_weights = r.masks.release_inverse_frames;
        c.process(b, r.frames());
        return b;
    };
}

// The same gain law frame by frame on the unbroken signal: one state that
// the left and then the right sample update.
std::vector<float> reference_peak_compressor(const SinglebandCompressor& settings, const std::vector<float>& in) {
    const float t = static_cast<float>(settings.peak_target);
    const float a = std::sqrt(settings.compress_limit + 1.0f);
    float g = 1.0f, w = 0.0f;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const float level = std::fabs(in[i]) + settings.compress_limit * t;
        if (t < g * level) {
            g = t / level * settings.si_down_speed + (1.0f - settings.si_down_speed) * g;
            w = 0.0f;
        }
        w = std::min(w + 2.0f * settings.si_up_speed, 1.0f);
        const float x = settings.si_up_speed * w;
        g = (1.0f - x) * g + settings.max_volume * x;
        out[i] = in[i] * g * a;
    }
    return out;
}

}  // namespace

// Limit mode ("Compress/Limit" 0): once the attack has caught a tone twice
// full scale its peaks are held at full scale, within 0.5 % with an instant
// attack and within a few percent with the attack and release of the
// factory presets; a quiet tone rises to the maximum volume. The blocks
// continue one gain trajectory, so the blocked output follows the gain law
// run on the unbroken signal.
TEST(SinglebandCompressor, LimitModeHoldsPeaksAtFullScale) {
    const struct {
        const char* what;
        float attack, release, max_volume, amplitude;
        float peak_low, peak_high;  // expected output peak after 0.5 s
    } cases[] = {
        {"instant attack", 1.0f, 0.004095f, 1.5f, 65536.0f, 32767.0f * 0.999f, 32767.0f * 1.005f},
        {"preset speeds", 0.017055172f, 0.00009539f, 1.0f, 65536.0f, 32767.0f * 0.99f, 32767.0f * 1.02f},
        {"default speeds, quiet tone", 0.0005396f, 0.004095f, 1.5f, 10000.0f, 14990.0f, 15010.0f},
    };
    for (int order : {10, 12}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", order " << order);
            BlockRunner r(order);
            SinglebandCompressor comp;
            comp.reset_gain();
            comp.si_down_speed = c.attack;
            comp.si_up_speed = c.release;
            comp.max_volume = c.max_volume;
            const std::vector<float> in = stepped_tone(seconds(2.0), 1000.0, {0}, {c.amplitude});
            const std::vector<float> out = r.run(in, peak_stage(comp, r));
            const float peak = stereo_peak(out, seconds(0.5), seconds(1.9));
            EXPECT_GE(peak, c.peak_low);
            EXPECT_LE(peak, c.peak_high);
            const std::vector<float> expected = reference_peak_compressor(comp, in);
            EXPECT_LT(max_difference(out, expected, seconds(0.5), seconds(1.9)), 0.002 * c.peak_high);
        }
    }
}

// Compress mode: the detector gets an offset of "Compress/Limit" (c) times
// the target T and the output the make-up sqrt(c + 1), so with an instant
// attack a peak A comes out at A T / (A + c T) sqrt(c + 1): nearly the
// make-up for quiet tones, towards T sqrt(c + 1) for loud ones.
TEST(SinglebandCompressor, CompressModeIsASoftKnee) {
    for (float c : {1.0f, 3.0f}) {
        BlockRunner r(12);
        SinglebandCompressor comp;
        comp.reset_gain();
        comp.compress_limit = c;
        comp.si_down_speed = 1.0f;
        const std::vector<float> amplitudes = {1000.0f, 60000.0f};
        const std::vector<float> in = stepped_tone(seconds(3.0), 1000.0, {0, seconds(1.5)}, amplitudes);
        const std::vector<float> out = r.run(in, peak_stage(comp, r));
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "c " << c << ", peak " << amplitudes[k]);
            const double a = amplitudes[k], t = 32767.0;
            const double expected = a * t / (a + c * t) * std::sqrt(c + 1.0);
            const double from = k == 0 ? 1.0 : 2.5;
            EXPECT_NEAR(stereo_peak(out, seconds(from), seconds(from + 0.4)), expected, 0.002 * expected);
        }
    }
}

// The RMS style rides the block level down to its target ("SiAgMaxV") and
// never amplifies: a loud tone settles where its level meets the target, a
// quiet one passes at unity.
TEST(SinglebandRmsCompressor, LevelsToItsTargetWithoutAmplifying) {
    for (float amplitude : {30000.0f, 3000.0f}) {
        SCOPED_TRACE(amplitude);
        BlockRunner r(12);
        SinglebandRmsCompressor comp(r.bus.bus);
        comp.rms_up_speed = 7.0e-6f;
        comp.rms_down_speed = 0.000241506f;
        const std::vector<float> in = stepped_tone(seconds(6.0), 1000.0, {0}, {amplitude});
        const std::vector<float> out = r.run(in, [&](float* b) {
            comp.process(&r.context, r.work.floats, b, b, b, r.frames());
            return b;
        });
        const RmsAgc& e = *comp.rms_engine;
        const double gain = stereo_rms(out, seconds(5.0), seconds(5.9)) / stereo_rms(in, seconds(5.0), seconds(5.9));
        const double expected = std::min(25000.0 / e.level_now[0], 1.0);
        EXPECT_NEAR(gain, expected, 0.02 * expected);
        EXPECT_LE(e.max_applied[0], 1.0f);
    }
}
