/*
 * Tests the CoreAudio-style calls against a fake backend: how sizes are checked and reported, when
 * output values are written, who owns the strings handed out, and on which queue listeners run.
 * The fixture installs a new fake for each test; a test sets properties or failures on it, goes
 * through the public functions, and then looks at the status, the output buffers and what the fake
 * recorded. One case installs no backend, and the last two check identifiers and constants that
 * need none.
 */
#include "platform/coreaudio/CoreAudio.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Queue.h"
#include "support/FakeBackend.h"

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace platform::coreaudio;

namespace {

constexpr AudioObjectID kObject = 7;

AudioObjectPropertyAddress address(AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

TEST(CoreAudioWithoutBackend, EveryCallFails)
{
    // Installs null explicitly, so the result does not depend on which backend would answer
    // otherwise.
    const ScopedBackend none(nullptr);
    const auto addr = address(kAudioObjectPropertyName);
    UInt32 size = 4;
    UInt32 value = 0;
    AudioObjectID object = 0;
    AudioDeviceIOProcID proc = 0;
    const auto description = CATapDescription::stereoMixdownOfProcesses({ 1 });
    // The description is passed by reference: the data is the address of this pointer and the size
    // is that of a pointer.
    const CATapDescription* reference = &description;
    const auto tapAddress = address(kAudioTapPropertyDescription);
    const CFDictionary aggregate;
    // A braced list is evaluated from left to right, so the index in a failure message names the
    // call: "call 5" is AudioHardwareCreateProcessTap.
    const OSStatus statuses[] = {
        AudioObjectSetPropertyData(100, &tapAddress, 0, nullptr, sizeof reference, &reference),
        AudioObjectGetPropertyDataSize(kObject, &addr, 0, nullptr, &size),
        AudioObjectGetPropertyData(kObject, &addr, 0, nullptr, &size, &value),
        AudioObjectAddPropertyListenerBlock(
            kObject, &addr, nullptr, makeListenerBlock([](UInt32, const AudioObjectPropertyAddress*) {})),
        AudioObjectRemovePropertyListenerBlock(
            kObject, &addr, nullptr, makeListenerBlock([](UInt32, const AudioObjectPropertyAddress*) {})),
        AudioHardwareCreateProcessTap(&description, &object),
        AudioHardwareDestroyProcessTap(100),
        AudioHardwareCreateAggregateDevice(&aggregate, &object),
        AudioHardwareDestroyAggregateDevice(100),
        AudioDeviceCreateIOProcIDWithBlock(&proc, 100, nullptr, [](auto...) {}),
        AudioDeviceStart(100, 1),
        AudioDeviceStop(100, 1),
        AudioDeviceDestroyIOProcID(100, 1),
    };
    for (std::size_t i = 0; i < std::size(statuses); ++i)
        EXPECT_EQ(statuses[i], kAudioHardwareNotRunningError) << "call " << i;
    // Both were 0 before the calls, so this shows that a failed create leaves its output alone.
    EXPECT_EQ(object, 0u);
    EXPECT_EQ(proc, 0u);
}

class CoreAudioLayer : public ::testing::Test {
protected:
    std::shared_ptr<FakeBackend> m_backend = std::make_shared<FakeBackend>();
    // Declared after the backend and so destroyed before it: the installation ends while the
    // fixture still holds the fake.
    const ScopedBackend m_installed { m_backend };
};

TEST_F(CoreAudioLayer, FixedSizeValuesNeedRoomForAllOfThem)
{
    m_backend->setProperty(kObject, kAudioProcessPropertyPID, SInt32 { -42 });
    const auto addr = address(kAudioProcessPropertyPID);

    SInt32 pid = 0;
    // The size goes in as the room in the buffer and comes out as the number of bytes written.
    UInt32 size = sizeof pid;
    ASSERT_EQ(AudioObjectGetPropertyData(kObject, &addr, 0, nullptr, &size, &pid), kAudioHardwareNoError);
    EXPECT_EQ(pid, -42);
    EXPECT_EQ(size, 4u);

    // Three bytes cannot hold the four-byte value. The filler 9 shows that nothing is written in
    // part.
    unsigned char small[3] = { 9, 9, 9 };
    size = sizeof small;
    EXPECT_EQ(AudioObjectGetPropertyData(kObject, &addr, 0, nullptr, &size, small), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(small[0], 9);
}

TEST_F(CoreAudioLayer, ListsAreCutToTheWholeElementsThatFit)
{
    m_backend->setProperty(kObject, kAudioHardwarePropertyProcessObjectList, std::vector<AudioObjectID> { 11, 12, 13 });
    const auto addr = address(kAudioHardwarePropertyProcessObjectList);

    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(kObject, &addr, 0, nullptr, &size), kAudioHardwareNoError);
    EXPECT_EQ(size, 12u);

    AudioObjectID objects[3] = {};
    // 11 bytes hold two whole four-byte ids, so 8 bytes are written and the third element keeps
    // its 0. Unlike a fixed-size value, a short list buffer is no error.
    size = 11;
    ASSERT_EQ(AudioObjectGetPropertyData(kObject, &addr, 0, nullptr, &size, objects), kAudioHardwareNoError);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(objects[0], 11u);
    EXPECT_EQ(objects[1], 12u);
    EXPECT_EQ(objects[2], 0u);
}

TEST_F(CoreAudioLayer, StringsAreHandedOutAsOwnedReferencesOrNull)
{
    m_backend->setProperty(kObject, kAudioObjectPropertyName, std::optional<std::string>("Speakers 스피커"));
    // The property exists but holds no string, so reading it must succeed and give null.
    m_backend->setProperty(kObject, kAudioDevicePropertyDeviceUID, std::optional<std::string>());

    const auto name = address(kAudioObjectPropertyName);
    CFStringRef string = nullptr;
    UInt32 size = sizeof string;
    ASSERT_EQ(AudioObjectGetPropertyData(kObject, &name, 0, nullptr, &size, &string), kAudioHardwareNoError);
    EXPECT_EQ(size, sizeof(CFStringRef));
    ScopedCFString owned(string);
    EXPECT_EQ(owned.str(), "Speakers 스피커");

    const auto uid = address(kAudioDevicePropertyDeviceUID);
    // Starts as a real string, so the null below proves that the call wrote to it. The read
    // overwrites this pointer, which is why a second owner keeps the placeholder.
    CFStringRef none = CFStringCreateWithUTF8("placeholder");
    ScopedCFString keep(none);
    ASSERT_EQ(AudioObjectGetPropertyData(kObject, &uid, 0, nullptr, &size, &none), kAudioHardwareNoError);
    EXPECT_EQ(none, nullptr);
}

TEST_F(CoreAudioLayer, CreatedObjectsAreWrittenOnlyOnSuccess)
{
    const auto description = CATapDescription::stereoMixdownOfProcesses({ 1 });
    AudioObjectID tap = 0;
    ASSERT_EQ(AudioHardwareCreateProcessTap(&description, &tap), kAudioHardwareNoError);
    EXPECT_EQ(tap, FakeBackend::kFirstCreatedObject);

    // The failure is set for one call only; the last create below succeeds on the same backend.
    m_backend->failCall(FakeBackend::Call::CreateProcessTap, kAudioHardwareIllegalOperationError, 1);
    AudioObjectID failed = 0;
    EXPECT_EQ(AudioHardwareCreateProcessTap(&description, &failed), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(AudioHardwareCreateProcessTap(nullptr, &failed), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioHardwareCreateProcessTap(&description, &failed), kAudioHardwareNoError);
    EXPECT_NE(failed, tap);
}

TEST_F(CoreAudioLayer, ATapTakesANewDescriptionByReferenceAndNothingElseIsSet)
{
    auto description = CATapDescription::stereoMixdownOfProcesses({ 1 });
    AudioObjectID tap = 0;
    ASSERT_EQ(AudioHardwareCreateProcessTap(&description, &tap), kAudioHardwareNoError);
    // Now differs from what the tap was made with, so the check at the end can tell the new
    // description from the old.
    description.processes = { 1, 2 };
    const CATapDescription* reference = &description;
    const CATapDescription* none = nullptr;
    const auto tapAddress = address(kAudioTapPropertyDescription);
    const auto nameAddress = address(kAudioObjectPropertyName);

    // Each of the four refused calls has one thing wrong: the property, the size, a null
    // description, a null address.
    EXPECT_EQ(AudioObjectSetPropertyData(tap, &nameAddress, 0, nullptr, sizeof reference, &reference),
        kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(
        AudioObjectSetPropertyData(tap, &tapAddress, 0, nullptr, 4, &reference), kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(AudioObjectSetPropertyData(tap, &tapAddress, 0, nullptr, sizeof none, &none),
        kAudioHardwareIllegalOperationError);
    EXPECT_EQ(AudioObjectSetPropertyData(tap, nullptr, 0, nullptr, sizeof reference, &reference),
        kAudioHardwareIllegalOperationError);
    // Still just the description from the creation, so none of the refused calls was recorded.
    EXPECT_EQ(m_backend->tapDescriptions().size(), 1u);

    EXPECT_EQ(
        AudioObjectSetPropertyData(tap, &tapAddress, 0, nullptr, sizeof reference, &reference), kAudioHardwareNoError);
    EXPECT_EQ(m_backend->tapDescriptions().back(), description);
    // No tap was created under the next id, so the object itself is refused.
    EXPECT_EQ(AudioObjectSetPropertyData(tap + 1, &tapAddress, 0, nullptr, sizeof reference, &reference),
        kAudioHardwareBadObjectError);
}

TEST_F(CoreAudioLayer, ListenersHearChangesOnTheirQueueAndAreRemovedByIdentity)
{
    const auto addr = address(kAudioHardwarePropertyDefaultOutputDevice);
    auto queue = std::make_shared<platform::dispatch::Queue>("test.listener");
    // A promise can be set only once, so this listener must hear exactly one change; it is removed
    // before the second one is fired.
    std::promise<bool> onQueue;
    auto queued = makeListenerBlock([&](UInt32 count, const AudioObjectPropertyAddress* addresses) {
        onQueue.set_value(
            count == 1 && addresses[0] == address(kAudioHardwarePropertyDefaultOutputDevice) && queue->isCurrent());
    });
    std::atomic<int> onMain { 0 };
    auto main = makeListenerBlock([&](UInt32, const AudioObjectPropertyAddress*) {
        // Counts only calls made on the main queue, so one delivered elsewhere shows up as a
        // missing count.
        if (platform::dispatch::MainQueue::isCurrent())
            ++onMain;
    });
    ASSERT_EQ(
        AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &addr, queue, queued), kAudioHardwareNoError);
    // A null queue means delivery on the main queue, which runs only when events are processed.
    ASSERT_EQ(
        AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &addr, nullptr, main), kAudioHardwareNoError);

    m_backend->fireDefaultOutputDeviceChanged();
    // Blocks until the listener has run on its own queue.
    EXPECT_TRUE(onQueue.get_future().get());
    QCoreApplication::processEvents();
    EXPECT_EQ(onMain, 1);

    // Takes the same arguments but is another block, so it must not match the registered one.
    auto lookalike = makeListenerBlock([](UInt32, const AudioObjectPropertyAddress*) {});
    EXPECT_NE(AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &addr, nullptr, lookalike),
        kAudioHardwareNoError);
    // The right block with the wrong queue is refused as well: a removal must name both as they
    // were added.
    EXPECT_NE(
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &addr, queue, main), kAudioHardwareNoError);
    EXPECT_EQ(
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &addr, nullptr, main), kAudioHardwareNoError);
    EXPECT_EQ(
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &addr, queue, queued), kAudioHardwareNoError);
    EXPECT_EQ(m_backend->listenerCount(), 0u);

    m_backend->fireDefaultOutputDeviceChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(onMain, 1);
}

TEST(UUIDs, AreFreshInTheStandardUpperCaseForm)
{
    // The fixed 4 marks a random (version 4) UUID, and the fourth group starts with 8, 9, A or B
    // for the standard variant.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = UUID::random().uuidString();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    // The set drops duplicates, so 100 entries mean that no two were equal.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(FourCharCodes, SpellTheirCharactersBigEndian)
{
    // The first character lands in the highest byte: g, l, o, b are 67, 6c, 6f, 62.
    EXPECT_EQ(kAudioObjectPropertyScopeGlobal, 0x676c6f62u);
    EXPECT_EQ(kAudioDevicePropertyDeviceUID, 0x75696420u);
    EXPECT_EQ(kAudioHardwarePropertyProcessObjectList, 0x70727323u);
}

} // namespace
