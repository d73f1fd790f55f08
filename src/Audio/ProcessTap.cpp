/*
 * Builds and tears down the chain that plays an application's sound at a chosen gain: tap,
 * aggregate device, IOProc, started device. start() creates them in that order because each needs
 * the identifier of the one before, and stop() undoes them backwards, skipping what was never
 * made. The main thread and the render block meet only in the TapShared cells, so a gain change is
 * a single store. Failures in start() surface as CAError naming the step, while setProcesses
 * reports them as false.
 */
#include "Audio/ProcessTap.h"

#include "Audio/TapRender.h"
#include "Core/Volume.h"
#include "platform/dispatch/Queue.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ca = platform::coreaudio;

namespace {

// With these values the device gets up to 11 start attempts, and the calling thread sleeps for at
// most about 200 ms in total.
constexpr int kStartRetries = 10;
constexpr auto kStartRetryDelay = std::chrono::milliseconds(20);
constexpr const char* kCreateTap = "탭 만들기";
constexpr const char* kCreateAggregate = "aggregate device 만들기";

// What `make` builds for the step `what`; a step whose fresh identifiers find no random numbers
// fails like any other step of the audio system.
template <class Make> auto forStep(const char* what, Make make)
{
    try {
        return make();
    } catch (const std::runtime_error&) {
        // The exception carries no OSStatus, so a general one is filled in. Exceptions other than
        // std::runtime_error pass through unchanged.
        throw CAError { what, ca::kAudioHardwareUnspecifiedError };
    }
}

// Comes with a fresh UUID of its own.
ca::CATapDescription tapDescription(const std::vector<AudioObjectID>& processes)
{
    auto description = ca::CATapDescription::stereoMixdownOfProcesses(processes);
    // Without muting, the application would be heard twice: directly and again through the
    // aggregate device.
    description.muteBehavior = ca::CATapMutedWhenTapped;
    description.isPrivate = true;
    description.name = "Varnick";
    return description;
}

// Describes a private device joining the real output, which is also the main sub-device, with the
// tap. The tap is found by UUID, so `tapUUID` must be that of a tap already created. The device's
// own UID is random, so several taps on one output do not collide.
ca::CFDictionary aggregateDescription(const std::string& outputUID, const ca::UUID& tapUUID)
{
    return ca::CFDictionary {
        { ca::kAudioAggregateDeviceNameKey, std::string("Varnick Tap") },
        { ca::kAudioAggregateDeviceUIDKey, "varnick-" + ca::UUID::random().uuidString() },
        { ca::kAudioAggregateDeviceMainSubDeviceKey, outputUID },
        { ca::kAudioAggregateDeviceIsPrivateKey, true },
        { ca::kAudioAggregateDeviceIsStackedKey, false },
        { ca::kAudioAggregateDeviceTapAutoStartKey, true },
        { ca::kAudioAggregateDeviceSubDeviceListKey,
            ca::CFDictionary::Array { ca::CFDictionary { { ca::kAudioSubDeviceUIDKey, outputUID } } } },
        { ca::kAudioAggregateDeviceTapListKey,
            ca::CFDictionary::Array { ca::CFDictionary {
                { ca::kAudioSubTapDriftCompensationKey, true },
                { ca::kAudioSubTapUIDKey, tapUUID.uuidString() },
            } } },
    };
}

void check(OSStatus status, const char* what)
{
    if (status != ca::kAudioHardwareNoError)
        throw CAError { what, status };
}

} // namespace

// The gain is clamped before it enters TapShared, where it becomes both current and target, so
// playback begins at that level without a ramp. Two channels are assumed until start() reads the
// tap's format.
ProcessTap::ProcessTap(std::vector<AudioObjectID> processes, std::string outputUID, float gain)
    : m_processes(std::move(processes))
    , m_outputUID(std::move(outputUID))
    , m_shared(std::make_shared<TapShared>(clampedVolume(gain, kMaxGain), 2))
    , m_queue(std::make_shared<platform::dispatch::Queue>(
          "varnick.tap", platform::dispatch::QualityOfService::UserInteractive))
{
    try {
        start();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so whatever start() had created
        // must be destroyed here.
        stop();
        throw;
    }
}

ProcessTap::~ProcessTap()
{
    stop();
}

void ProcessTap::start()
{
    const auto description = forStep(kCreateTap, [&] { return tapDescription(m_processes); });
    check(ca::AudioHardwareCreateProcessTap(&description, &m_tapID), kCreateTap);
    m_tapUUID = description.uuid;

    ca::AudioStreamBasicDescription format {};
    // An unreadable or zero channel count keeps the initial 2. The store comes before the IOProc
    // exists, so the first callback already sees the right count.
    if (CoreAudioAccess::readValue(m_tapID, ca::kAudioTapPropertyFormat, format) && format.mChannelsPerFrame != 0)
        m_shared->tapChannels.store(format.mChannelsPerFrame);

    const auto aggregate
        = forStep(kCreateAggregate, [&] { return aggregateDescription(m_outputUID, description.uuid); });
    check(ca::AudioHardwareCreateAggregateDevice(&aggregate, &m_aggregateID), kCreateAggregate);

    ca::AudioDeviceIOProcID procID = 0;
    check(
        ca::AudioDeviceCreateIOProcIDWithBlock(&procID, m_aggregateID, m_queue,
            [shared = m_shared](const ca::AudioTimeStamp*, const ca::AudioBufferList* input, const ca::AudioTimeStamp*,
                ca::AudioBufferList* output, const ca::AudioTimeStamp*) { TapRender::render(input, output, *shared); }),
        "IOProc 만들기");
    // Recorded only after creation succeeded, because stop() uses its presence to decide whether
    // there is an IOProc to stop and destroy.
    m_procID = procID;

    OSStatus status = ca::AudioDeviceStart(m_aggregateID, procID);
    for (int retry = 0; status != ca::kAudioHardwareNoError && retry < kStartRetries; ++retry) {
        std::this_thread::sleep_for(kStartRetryDelay);
        status = ca::AudioDeviceStart(m_aggregateID, procID);
    }
    check(status, "aggregate device 시작");
}

void ProcessTap::setGain(float gain)
{
    m_shared->target.store(clampedVolume(gain, kMaxGain));
}

bool ProcessTap::setProcesses(std::vector<AudioObjectID> processes)
{
    // After stop() the tap ID is 0, so a late call changes nothing and returns false.
    if (m_tapID == 0 || !m_tapUUID)
        return false;
    ca::CATapDescription description;
    try {
        description = tapDescription(processes);
    } catch (const std::runtime_error&) {
        return false;
    }
    // tapDescription made a new UUID. The standing tap's own is put back, since the aggregate
    // device refers to the tap by it.
    description.uuid = *m_tapUUID;
    // The property's value is a reference to the description, so the call receives the address and
    // size of this pointer, not of the description.
    const ca::CATapDescription* reference = &description;
    const ca::AudioObjectPropertyAddress address { ca::kAudioTapPropertyDescription,
        ca::kAudioObjectPropertyScopeGlobal, ca::kAudioObjectPropertyElementMain };
    if (ca::AudioObjectSetPropertyData(m_tapID, &address, 0, nullptr, sizeof reference, &reference)
        != ca::kAudioHardwareNoError)
        return false;
    // Updated only once the audio system has accepted the change, so processes() keeps matching
    // what the tap really takes in.
    m_processes = std::move(processes);
    return true;
}

void ProcessTap::stop()
{
    // The zeroed IDs make a second call do nothing. The aggregate device goes first because it
    // contains the tap.
    if (m_aggregateID != 0) {
        if (m_procID) {
            ca::AudioDeviceStop(m_aggregateID, *m_procID);
            ca::AudioDeviceDestroyIOProcID(m_aggregateID, *m_procID);
        }
        ca::AudioHardwareDestroyAggregateDevice(m_aggregateID);
        m_aggregateID = 0;
        m_procID.reset();
    }
    if (m_tapID != 0) {
        ca::AudioHardwareDestroyProcessTap(m_tapID);
        m_tapID = 0;
    }
}
