/*
 * Checks the step that renders tapped sound into output buffers: which tap channel feeds which
 * output channel, how the gain moves from current to target, and when the peak cells rise. A test
 * builds input and output buffer lists from shapes, prepares the shared state, calls render, and
 * compares samples and cells with values worked out separately. The shared state carries over from
 * call to call, so a second render starts from the gain the first one ended with.
 */
#include "Audio/TapRender.h"

#include <cctype>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using platform::coreaudio::AudioBuffer;
using platform::coreaudio::AudioBufferList;
using platform::coreaudio::UInt32;

namespace {

// Buffers are prefilled with this. In the mapping cases the inputs stay below 1 and the gains at
// or below 1.5, so a 7 in the output is a sample that render left alone.
constexpr float kUntouched = 7.0f;

struct Shape {
    UInt32 channels;
    UInt32 frames;
    // False keeps the channel count and byte size but hands over a null data pointer.
    bool hasData = true;
};

// Buffer lists of interleaved floats built from shapes; owns the samples.
class Buffers {
public:
    // The buffers hold raw pointers into the sample vectors, and the list points at the buffers,
    // so none of these vectors may be resized later. A copy of this object would still point into
    // the original.
    explicit Buffers(const std::vector<Shape>& shapes)
        : m_samples(shapes.size())
        , m_buffers(shapes.size())
    {
        for (std::size_t b = 0; b < shapes.size(); ++b) {
            // A shape without channels gets no samples and a byte size of 0, whatever its frame
            // count.
            m_samples[b].assign(std::size_t { shapes[b].channels } * shapes[b].frames, kUntouched);
            m_buffers[b].mNumberChannels = shapes[b].channels;
            m_buffers[b].mDataByteSize = static_cast<UInt32>(m_samples[b].size() * sizeof(float));
            m_buffers[b].mData = shapes[b].hasData ? m_samples[b].data() : nullptr;
        }
        m_list.mNumberBuffers = static_cast<UInt32>(m_buffers.size());
        m_list.mBuffers = m_buffers.data();
    }

    // Gives every sample a value that tells its buffer, channel and frame apart.
    void fillDistinct()
    {
        // Buffer 1, channel 1, frame 2 gets (1000 + 100 + 2 + 1) / 4096. The added 1 keeps the
        // first sample from being 0, which would look like zero filling, and the power of two
        // keeps the values exact. They stay distinct up to 100 frames and 10 channels.
        for (std::size_t b = 0; b < m_samples.size(); ++b) {
            // Zero only for a buffer without samples, in which case the loop below does not run
            // and nothing is divided by it.
            const UInt32 n = m_buffers[b].mNumberChannels;
            for (std::size_t k = 0; k < m_samples[b].size(); ++k)
                m_samples[b][k] = static_cast<float>(b * 1000 + (k % n) * 100 + k / n + 1) / 4096.0f;
        }
    }

    void fill(float value)
    {
        for (auto& samples : m_samples)
            std::fill(samples.begin(), samples.end(), value);
    }

    float& at(std::size_t buffer, UInt32 channel, UInt32 frame)
    {
        // Samples are interleaved: in a stereo buffer, channel 1 of frame 3 is sample 3 * 2 + 1 =
        // 7.
        return m_samples[buffer][std::size_t { frame } * m_buffers[buffer].mNumberChannels + channel];
    }
    UInt32 frames(std::size_t buffer) const
    {
        // 64 bytes of stereo floats are 64 / (4 * 2) = 8 frames. Without channels the division
        // would be by zero.
        return m_buffers[buffer].mNumberChannels == 0
            ? 0
            : m_buffers[buffer].mDataByteSize / (4 * m_buffers[buffer].mNumberChannels);
    }
    AudioBufferList* list() { return &m_list; }

private:
    std::vector<std::vector<float>> m_samples;
    std::vector<AudioBuffer> m_buffers;
    AudioBufferList m_list;
};

// Where an output channel's samples come from.
struct Source {
    int buffer; // an input buffer, or one of the two markers
    UInt32 channel = 0;
};
// Both markers are negative, so an index from 0 up is a real input buffer.
constexpr int kZero = -1; // zero-filled
constexpr int kUntouchedSrc = -2; // left exactly as handed over

struct MappingCase {
    const char* name;
    std::vector<Shape> inputs;
    std::vector<Shape> outputs;
    UInt32 tapChannels;
    // An empty inner list marks an output buffer that is skipped: it is not compared and does not
    // use up the ramp.
    std::vector<std::vector<Source>> expected; // per output buffer, per channel
    // the gain ramps from `from` to `to` over the first rendered output buffer
    float from = 0.5f;
    float to = 0.5f;
};

void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

const Source Z { kZero };
const Source U { kUntouchedSrc };

// Output channels are numbered across the output buffers and take the tap's channels in turn: on
// six channels a stereo tap gives 0, 1, 0, 1, 0, 1. The tap's channels are the last of the input,
// so with input buffers of 1 and 2 channels and a stereo tap the first buffer is passed over. If
// the input has fewer channels than the tap claims, those present are repeated.
const MappingCase kMappingCases[] = {
    { "no input buffers", {}, { { 2, 8 } }, 2, { { Z, Z } } },
    { "no tap channels", { { 2, 8 } }, { { 2, 8 } }, 0, { { Z, Z } } },
    { "stereo to stereo", { { 2, 8 } }, { { 2, 8 } }, 2, { { { 0, 0 }, { 0, 1 } } } },
    { "mono tap to stereo", { { 1, 8 } }, { { 2, 8 } }, 1, { { { 0, 0 }, { 0, 0 } } } },
    { "stereo tap on six channels", { { 2, 8 } }, { { 6, 8 } }, 2,
        { { { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 } } } },
    { "stereo tap on a mono output", { { 2, 8 } }, { { 1, 8 } }, 2, { { { 0, 0 } } } },
    { "the output device's own input comes first", { { 1, 8 }, { 2, 8 } }, { { 2, 8 } }, 2,
        { { { 1, 0 }, { 1, 1 } } } },
    { "tap split over two buffers", { { 2, 8 }, { 1, 8 }, { 1, 8 } }, { { 2, 8 } }, 2, { { { 1, 0 }, { 2, 0 } } } },
    { "fewer tap channels than expected", { { 1, 8 } }, { { 2, 8 } }, 2, { { { 0, 0 }, { 0, 0 } } } },
    { "channels numbered across output buffers", { { 2, 8 } }, { { 1, 8 }, { 2, 8 } }, 2,
        { { { 0, 0 } }, { { 0, 1 }, { 0, 0 } } } },
    { "output buffers without data or channels are skipped", { { 2, 8 } }, { { 2, 8, false }, { 0, 8 }, { 2, 8 } }, 2,
        { {}, {}, { { 0, 0 }, { 0, 1 } } } },
    { "input shorter than output", { { 2, 4 } }, { { 2, 8 } }, 2, { { { 0, 0 }, { 0, 1 } } } },
    { "tap buffer without data", { { 2, 8, false } }, { { 2, 8 } }, 2, { { U, U } } },
    // ramps through the per-channel path, with steps exact in binary so that summed gains equal products
    { "ramp on a mono tap to stereo", { { 1, 8 } }, { { 2, 8 } }, 1, { { { 0, 0 }, { 0, 0 } } }, 1.0f, 0.25f },
    { "ramp on six channels", { { 2, 8 } }, { { 6, 8 } }, 2,
        { { { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 0, 0 }, { 0, 1 } } }, 0.25f, 1.0f },
    { "ramp on a tap split over two buffers", { { 2, 8 }, { 1, 8 }, { 1, 8 } }, { { 2, 8 } }, 2,
        { { { 1, 0 }, { 2, 0 } } }, 1.0f, 0.0f },
    { "ramp with input shorter than output", { { 1, 4 } }, { { 2, 8 } }, 1, { { { 0, 0 }, { 0, 0 } } }, 1.0f, 0.5f },
    { "ramp over the first output buffer only", { { 2, 8 } }, { { 1, 8 }, { 2, 8 } }, 2,
        { { { 0, 0 } }, { { 0, 1 }, { 0, 0 } } }, 0.5f, 1.5f },
};

class TapRenderMapping : public ::testing::TestWithParam<MappingCase> { };

TEST_P(TapRenderMapping, WritesEachOutputChannelFromItsTapChannel)
{
    const MappingCase& c = GetParam();
    Buffers in(c.inputs);
    Buffers out(c.outputs);
    in.fillDistinct();
    // Sets current and target to the starting gain; moving the target alone is what makes render
    // ramp.
    TapShared shared(c.from, c.tapChannels);
    shared.target = c.to;

    TapRender::render(in.list(), out.list(), shared);

    bool ramping = true;
    for (std::size_t b = 0; b < c.expected.size(); ++b) {
        // From 1.0 to 0.25 over 8 frames the step is -0.09375, which is exact in binary, so adding
        // it frame by frame gives the same floats as the product used below.
        const float step = ramping ? (c.to - c.from) / static_cast<float>(out.frames(b)) : 0.0f;
        const float start = ramping ? c.from : c.to;
        for (UInt32 ch = 0; ch < c.expected[b].size(); ++ch) {
            const Source& source = c.expected[b][ch];
            // Past the end of the input silence is expected: 4 input frames in an output of 8
            // leave frames 4 to 7 at 0, while the ramp is still measured over all 8.
            for (UInt32 i = 0; i < out.frames(b); ++i) {
                // Stands unless a branch below replaces it, which is how the untouched marker is
                // checked.
                float want = kUntouched;
                if (source.buffer == kZero)
                    want = 0;
                else if (source.buffer >= 0)
                    want = i < in.frames(source.buffer)
                        ? (start + step * static_cast<float>(i)) * in.at(source.buffer, source.channel, i)
                        : 0.0f;
                ASSERT_EQ(out.at(b, ch, i), want) << "buffer " << b << " channel " << ch << " frame " << i;
            }
        }
        // The ramp is spent by the first output buffer that has expected channels; later ones hold
        // the target.
        ramping = ramping && c.expected[b].empty();
    }
    // Without input or tap channels the output is only zero-filled and the gain must not move.
    // Otherwise one call brings it to the target.
    EXPECT_EQ(shared.current, c.tapChannels == 0 || c.inputs.empty() ? c.from : c.to);
}

// A test name from a case's description.
template <typename Info> std::string caseName(const Info& info)
{
    // GoogleTest accepts only letters, digits and underscores here, so other characters become
    // underscores. Two descriptions that differ in punctuation alone would end up with the same
    // name.
    std::string name = info.param.name;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapRenderMapping, ::testing::ValuesIn(kMappingCases), caseName<::testing::TestParamInfo<MappingCase>>);

TEST(TapRenderGain, RampsOverTheFirstRenderedBufferThenHoldsTheTarget)
{
    Buffers in({ { 2, 512 } });
    Buffers out({ { 2, 512 }, { 2, 512 } });
    // At full scale and with opposite signs, an output sample is the gain itself, and its sign
    // tells the channel.
    for (UInt32 i = 0; i < 512; ++i) {
        in.at(0, 0, i) = 1.0f;
        in.at(0, 1, i) = -1.0f;
    }
    TapShared shared(1.0f, 2);
    shared.target = 0.5f;

    TapRender::render(in.list(), out.list(), shared);

    // The first frame still has the old gain, and the last stops one step short of the target:
    // with a step of -0.5 / 512, frame 511 is at about 0.50098.
    EXPECT_EQ(out.at(0, 0, 0), 1.0f);
    EXPECT_NEAR(out.at(0, 0, 511), 1.0f - 511.0f * 0.5f / 512.0f, 1e-5);
    EXPECT_NEAR(out.at(0, 0, 511), 0.50098f, 1e-5);
    for (UInt32 i = 0; i < 512; ++i) {
        ASSERT_EQ(out.at(0, 1, i), -out.at(0, 0, i)) << "both channels follow one ramp, frame " << i;
        // Frame 0 has no predecessor, and i - 1 would wrap around there, so it is compared with a
        // bound just above the starting gain.
        ASSERT_LT(out.at(0, 0, i), i == 0 ? 1.1f : out.at(0, 0, i - 1)) << "falling, frame " << i;
        ASSERT_EQ(out.at(1, 0, i), 0.5f) << "later buffers use the target, frame " << i;
    }
    EXPECT_EQ(shared.current, 0.5f);

    // The target has not changed since, so this call begins at 0.5 and ends there, with no second
    // ramp.
    Buffers next({ { 2, 512 } });
    TapRender::render(in.list(), next.list(), shared);
    EXPECT_EQ(next.at(0, 0, 0), 0.5f);
    EXPECT_EQ(next.at(0, 0, 511), 0.5f);
}

TEST(TapRenderGain, EqualGainsScaleEveryFrameAlike)
{
    Buffers in({ { 2, 64 } });
    Buffers out({ { 2, 64 } });
    in.fillDistinct();
    // Current and target are both 1.25, which takes the path without a ramp.
    TapShared shared(1.25f, 2);

    TapRender::render(in.list(), out.list(), shared);

    for (UInt32 i = 0; i < 64; ++i)
        ASSERT_EQ(out.at(0, 1, i), 1.25f * in.at(0, 1, i)) << i;
    EXPECT_EQ(shared.current, 1.25f);
}

TEST(TapRenderGain, ZeroFillingKeepsTheCurrentGain)
{
    Buffers none({});
    Buffers out({ { 2, 16 } });
    TapShared shared(0.8f, 2);
    shared.target = 0.3f;

    // An empty list and a null one both count as no sound. The gain stays at 0.8 instead of
    // jumping to 0.3, so the ramp is still to come when sound returns.
    TapRender::render(none.list(), out.list(), shared);
    TapRender::render(nullptr, out.list(), shared);

    EXPECT_EQ(shared.current, 0.8f);
    EXPECT_EQ(out.at(0, 1, 15), 0.0f);
}

struct PeakCase {
    const char* name;
    float sample;
    float gain;
    // Cell values before and after the render. The first of each pair is measured after the gain,
    // the second before it.
    float peakBefore;
    float inPeakBefore;
    float peakAfter;
    float inPeakAfter;
};

// A sample of -0.9 at gain 0.5 has magnitudes 0.9 before and 0.45 after the gain, both above the
// earlier 0.1. At gain 2, a sample of 0.4 gives 0.4 and 0.8. NaN is not greater than anything, so
// it leaves both cells as they were.
const PeakCase kPeakCases[] = {
    { "silence leaves the peaks", 0.0f, 2.0f, 0.3f, 0.2f, 0.3f, 0.2f },
    { "a louder sound raises both", -0.9f, 0.5f, 0.1f, 0.1f, 0.45f, 0.9f },
    { "a quieter sound lowers nothing", 0.1f, 1.0f, 0.3f, 0.2f, 0.3f, 0.2f },
    { "a boost shows only after the gain", 0.4f, 2.0f, 0.0f, 0.0f, 0.8f, 0.4f },
    { "NaN never replaces a peak", std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.25f, 0.125f, 0.25f, 0.125f },
};

void PrintTo(const PeakCase& c, std::ostream* os)
{
    *os << c.name;
}

class TapRenderPeaks : public ::testing::TestWithParam<PeakCase> { };

TEST_P(TapRenderPeaks, RaiseTheCellsOnlyWithLargerMagnitudes)
{
    const PeakCase& c = GetParam();
    Buffers in({ { 2, 32 } });
    Buffers out({ { 2, 32 } });
    in.fill(c.sample);
    TapShared shared(c.gain, 2);
    // Both output cells start from the same value, so they can be held to the same result.
    shared.peak = c.peakBefore;
    shared.outPeak = c.peakBefore;
    shared.inPeak = c.inPeakBefore;

    TapRender::render(in.list(), out.list(), shared);

    // the meters' output cell and the self test's are raised alike
    EXPECT_FLOAT_EQ(shared.peak, c.peakAfter);
    EXPECT_FLOAT_EQ(shared.outPeak, c.peakAfter);
    EXPECT_FLOAT_EQ(shared.inPeak, c.inPeakAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TapRenderPeaks, ::testing::ValuesIn(kPeakCases), caseName<::testing::TestParamInfo<PeakCase>>);

TEST(TapRenderPeaksWithNaN, TheFiniteSamplesStillCount)
{
    Buffers in({ { 2, 4 } });
    Buffers out({ { 2, 4 } });
    // Seven of the eight samples stay NaN. The one at -0.6 must still supply the peaks, 0.6 before
    // the gain and 0.3 after it.
    in.fill(std::numeric_limits<float>::quiet_NaN());
    in.at(0, 0, 2) = -0.6f;
    TapShared shared(0.5f, 2);

    TapRender::render(in.list(), out.list(), shared);

    EXPECT_FLOAT_EQ(shared.inPeak, 0.6f);
    EXPECT_FLOAT_EQ(shared.peak, 0.3f);
}

// The steady-gain path works on blocks of samples with a scalar tail: the loudest sample and a NaN
// must count (or not) wherever they fall, in any lane of a block or in the tail.
TEST(TapRenderPeaksWithNaN, LoudestSampleCountsAtEveryPosition)
{
    constexpr UInt32 kFrames = 37; // 74 samples: whole blocks and a tail
    for (UInt32 position = 0; position < 2 * kFrames; ++position) {
        Buffers in({ { 2, kFrames } });
        Buffers out({ { 2, kFrames } });
        in.fill(0.1f);
        // Splits the sample number into channel and frame: position 9 is channel 1 of frame 4.
        in.at(0, position % 2, position / 2) = -0.7f;
        // Five samples further on, wrapping at the end: for position 70 it is 75 % 74 = 1. The
        // distance is less than 74, so the NaN cannot overwrite the loudest sample.
        const UInt32 nanAt = (position + 5) % (2 * kFrames);
        in.at(0, nanAt % 2, nanAt / 2) = std::numeric_limits<float>::quiet_NaN();
        TapShared shared(0.5f, 2);

        TapRender::render(in.list(), out.list(), shared);

        // Exact comparison works because the peak is a sample's own magnitude, and halving it for
        // the next check loses no bits.
        ASSERT_EQ(shared.inPeak, 0.7f) << position;
        ASSERT_EQ(shared.peak, 0.5f * 0.7f) << position;
        ASSERT_EQ(out.at(0, position % 2, position / 2), 0.5f * -0.7f) << position;
        // NaN is kept out of the peaks but not out of the sound: scaling it leaves it NaN.
        ASSERT_TRUE(std::isnan(out.at(0, nanAt % 2, nanAt / 2))) << position;
    }
}

} // namespace
