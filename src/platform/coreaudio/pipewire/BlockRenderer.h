#pragma once

#include "platform/coreaudio/CoreAudioTypes.h"
#include "platform/coreaudio/pipewire/TapNode.h"

namespace platform::coreaudio::pipewire {

// Hands one processing cycle to an IOProc block as the buffer lists it expects: the tapped sound as the
// input, the playback buffer as the output. Builds them on the stack, so a cycle allocates nothing.
class BlockRenderer final : public TapRenderer {
public:
    explicit BlockRenderer(AudioDeviceIOBlock block)
        : m_block(std::move(block))
    {
    }

    void render(const float* input, uint32_t inputChannels, uint32_t inputFrames, float* output,
        uint32_t outputChannels, uint32_t outputFrames) noexcept override
    {
        AudioBuffer in { inputChannels, inputFrames * inputChannels * static_cast<UInt32>(sizeof(float)),
            const_cast<float*>(input) };
        AudioBuffer out { outputChannels, outputFrames * outputChannels * static_cast<UInt32>(sizeof(float)), output };
        const AudioBufferList inputList { 1, &in };
        AudioBufferList outputList { 1, &out };
        AudioTimeStamp time;
        time.mSampleTime = m_sampleTime;
        m_block(&time, &inputList, &time, &outputList, &time);
        m_sampleTime += outputFrames;
    }

private:
    AudioDeviceIOBlock m_block;
    Float64 m_sampleTime = 0;
};

} // namespace platform::coreaudio::pipewire
