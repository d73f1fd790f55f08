// A tap node's cycle on its planes. The device hears the tapped streams directly as well as the node's
// output, so in every frame of every channel the two together must be exactly the rendered sound.
#include "platform/coreaudio/pipewire/TapCycle.h"

#include "Audio/TapRender.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace platform::coreaudio;
using platform::coreaudio::pipewire::TapCycle;

constexpr float kUntouched = 7.0f;

class TapNodeCycle : public ::testing::Test {
protected:
    // Planes of `frames` frames; the input holds a sound that tells channels and frames apart, in steps
    // exact in binary so that gains times samples are exact too.
    void shape(uint32_t frames)
    {
        for (uint32_t c = 0; c < TapCycle::kChannels; ++c) {
            m_in[c].resize(frames);
            m_out[c].assign(frames, kUntouched);
            for (uint32_t i = 0; i < frames; ++i)
                m_in[c][i] = (c == 0 ? 1.0f : -1.0f) * static_cast<float>(i % 16 + 1) / 16.0f;
        }
    }

    void run(uint32_t frames, bool tapped = true)
    {
        const TapCycle::Planes input { m_in[0].data(), tapped ? m_in[1].data() : nullptr };
        m_cycle->run(input, { m_out[0].data(), m_out[1].data() }, frames);
    }

    // Every frame of both channels: what the device hears is the input scaled by gain(i).
    template <typename Gain> void expectHeard(Gain gain)
    {
        for (uint32_t c = 0; c < TapCycle::kChannels; ++c) {
            for (std::size_t i = 0; i < m_out[c].size(); ++i) {
                const float x = m_in[c][i];
                ASSERT_EQ(m_out[c][i], gain(i) * x - x) << "channel " << c << " frame " << i;
            }
        }
    }

    std::shared_ptr<TapShared> m_shared = std::make_shared<TapShared>(1.0f, TapCycle::kChannels);
    const AudioDeviceIOBlock m_block
        = [shared = m_shared](const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
              AudioBufferList* output, const AudioTimeStamp*) { TapRender::render(input, output, *shared); };
    std::unique_ptr<TapCycle> m_cycle = std::make_unique<TapCycle>();
    std::vector<float> m_in[TapCycle::kChannels];
    std::vector<float> m_out[TapCycle::kChannels];
};

TEST_F(TapNodeCycle, BothChannelsRampToANewGainThenHoldIt)
{
    shape(8);
    m_cycle->setBlock(&m_block);
    m_shared->target = 0.5f;

    run(8);
    expectHeard([](std::size_t i) { return 1.0f - 0.0625f * static_cast<float>(i); });

    run(8);
    expectHeard([](std::size_t) { return 0.5f; });
}

// The server's largest quantum is the most a single render takes; a longer cycle is rendered in parts.
TEST_F(TapNodeCycle, ACycleLongerThanTheLargestQuantumIsRenderedWhole)
{
    shape(8192 + 40);
    m_shared->current = 0.25f;
    m_shared->target = 0.25f;
    m_cycle->setBlock(&m_block);

    run(8192 + 40);
    expectHeard([](std::size_t) { return 0.25f; });
}

// The meters see the loudest tapped sample wherever it falls, and a NaN never counts.
TEST_F(TapNodeCycle, RaisesThePeaksWithTheLoudestSampleOfEitherChannel)
{
    for (const uint32_t frame : { 0u, 37u, 101u }) {
        shape(102);
        m_in[1][frame] = -1.5f;
        m_in[0][(frame + 5) % 102] = std::numeric_limits<float>::quiet_NaN();
        m_shared->current = 0.5f;
        m_shared->target = 0.5f;
        m_shared->inPeak = 0.0f;
        m_shared->outPeak = 0.0f;
        m_cycle->setBlock(&m_block);

        run(102);

        EXPECT_EQ(m_shared->inPeak, 1.5f) << frame;
        EXPECT_EQ(m_shared->outPeak, 0.75f) << frame;
        EXPECT_EQ(m_out[1][frame], 0.75f) << frame;
    }
}

// Without a block, or without the tapped sound on every channel, the node adds nothing.
TEST_F(TapNodeCycle, AddsSilenceWithoutABlockOrWithoutTheTappedSound)
{
    shape(16);
    m_shared->target = 0.5f;
    run(16);
    expectHeard([](std::size_t) { return 1.0f; });

    m_cycle->setBlock(&m_block);
    shape(16);
    run(16, false);
    expectHeard([](std::size_t) { return 1.0f; });

    m_cycle->setBlock(nullptr);
    shape(16);
    run(16);
    expectHeard([](std::size_t) { return 1.0f; });
    EXPECT_EQ(m_shared->current, 1.0f) << "nothing was rendered";
}

} // namespace
