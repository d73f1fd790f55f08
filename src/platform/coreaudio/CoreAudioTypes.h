#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

namespace platform::dispatch {
class Queue;
}

// The values of the audio hardware layer: object ids, statuses, property addresses, buffers and
// stream formats, with the names and four-char codes the program's audio engine uses.
namespace platform::coreaudio {

using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using Float64 = double;

using AudioObjectID = UInt32;
using OSStatus = SInt32;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;

// The numeric value of a four-character code such as 'glob'.
constexpr UInt32 fourCC(const char (&code)[5])
{
    return static_cast<UInt32>(static_cast<unsigned char>(code[0])) << 24
        | static_cast<UInt32>(static_cast<unsigned char>(code[1])) << 16
        | static_cast<UInt32>(static_cast<unsigned char>(code[2])) << 8
        | static_cast<UInt32>(static_cast<unsigned char>(code[3]));
}

constexpr OSStatus fourCCStatus(const char (&code)[5])
{
    return static_cast<OSStatus>(fourCC(code));
}

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCC("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCC("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCC("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList = fourCC("prs#");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCC("ppid");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = fourCC("pbid");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput = fourCC("piro");
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningInput = fourCC("piri");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyFormat = fourCC("tfmt");
inline constexpr AudioObjectPropertySelector kAudioTapPropertyDescription = fourCC("tdsc");
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCC("lnam");
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCC("uid ");

// Statuses: 0 is success, every failure is non-zero.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = fourCCStatus("stop");
inline constexpr OSStatus kAudioHardwareUnspecifiedError = fourCCStatus("what");
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = fourCCStatus("who?");
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = fourCCStatus("!siz");
inline constexpr OSStatus kAudioHardwareIllegalOperationError = fourCCStatus("nope");
inline constexpr OSStatus kAudioHardwareBadObjectError = fourCCStatus("!obj");
inline constexpr OSStatus kAudioHardwareBadDeviceError = fourCCStatus("!dev");
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = fourCCStatus("unop");

struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector = 0;
    AudioObjectPropertyScope mScope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement mElement = kAudioObjectPropertyElementMain;

    bool operator==(const AudioObjectPropertyAddress&) const = default;
};

inline constexpr UInt32 kAudioFormatLinearPCM = fourCC("lpcm");
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;

// The format of a stream: 40 bytes, as the hardware layer hands it out.
struct AudioStreamBasicDescription {
    Float64 mSampleRate = 0;
    UInt32 mFormatID = 0;
    UInt32 mFormatFlags = 0;
    UInt32 mBytesPerPacket = 0;
    UInt32 mFramesPerPacket = 0;
    UInt32 mBytesPerFrame = 0;
    UInt32 mChannelsPerFrame = 0;
    UInt32 mBitsPerChannel = 0;
    UInt32 mReserved = 0;

    bool operator==(const AudioStreamBasicDescription&) const = default;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioTimeStamp {
    Float64 mSampleTime = 0;
    UInt64 mHostTime = 0;
    Float64 mRateScalar = 1;
    UInt32 mFlags = 0;
};

// One buffer of interleaved 32-bit float samples: sample i of channel c is element
// i * mNumberChannels + c.
struct AudioBuffer {
    UInt32 mNumberChannels = 0;
    UInt32 mDataByteSize = 0;
    void* mData = nullptr;
};

// The buffers of one direction of an I/O cycle. The buffers are held by whoever calls the IOProc;
// the list only points at them (C++ has no variable-length member array).
struct AudioBufferList {
    UInt32 mNumberBuffers = 0;
    AudioBuffer* mBuffers = nullptr;
};

using AudioDeviceIOProcID = UInt64;

// What can be the body of an IOProc block: a callable taking the IOProc's arguments.
template <typename Body>
concept IOBlockBody = std::is_invocable_r_v<void, Body&, const AudioTimeStamp*, const AudioBufferList*,
    const AudioTimeStamp*, AudioBufferList*, const AudioTimeStamp*>;

// The body of an IOProc. It gets the input and the output of one I/O cycle together and runs on
// the backend's real-time thread: it must not allocate, lock, log or block. Held as a block is held:
// copies share one body, and a call is one plain function call that never throws.
class AudioDeviceIOBlock {
public:
    AudioDeviceIOBlock() = default;

    template <IOBlockBody Body>
    AudioDeviceIOBlock(Body body)
        : m_body(std::make_shared<Body>(std::move(body)))
        , m_call([](void* held, const AudioTimeStamp* now, const AudioBufferList* inputData,
                     const AudioTimeStamp* inputTime, AudioBufferList* outputData,
                     const AudioTimeStamp* outputTime) noexcept {
            (*static_cast<Body*>(held))(now, inputData, inputTime, outputData, outputTime);
        })
    {
    }

    void operator()(const AudioTimeStamp* now, const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
        AudioBufferList* outputData, const AudioTimeStamp* outputTime) const noexcept
    {
        m_call(m_body.get(), now, inputData, inputTime, outputData, outputTime);
    }

    explicit operator bool() const noexcept { return m_call != nullptr; }

private:
    using Call = void (*)(void*, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*, AudioBufferList*,
        const AudioTimeStamp*) noexcept;

    std::shared_ptr<void> m_body;
    Call m_call = nullptr;
};

// A property listener. Listeners are told apart by identity, as blocks are: removing one takes the
// same pointer that was added.
using AudioObjectPropertyListenerBlock
    = std::shared_ptr<const std::function<void(UInt32 numberAddresses, const AudioObjectPropertyAddress* addresses)>>;

AudioObjectPropertyListenerBlock makeListenerBlock(
    std::function<void(UInt32 numberAddresses, const AudioObjectPropertyAddress* addresses)> body);

// Where a block is delivered: a serial queue, or the main queue when empty.
using DispatchQueue = std::shared_ptr<platform::dispatch::Queue>;

} // namespace platform::coreaudio
