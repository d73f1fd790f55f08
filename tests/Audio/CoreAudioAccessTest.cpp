/*
 * Checks that failed reads of audio object properties degrade to an empty value: arrays to an
 * empty vector, strings to no value, the default output device to 0. The read tests script
 * properties on a fake backend that is installed for a scope, then read them back through the
 * access functions. The text of the error type is tested apart from these and needs no backend.
 */
#include "Audio/CoreAudioAccess.h"

#include "support/FakeBackend.h"

#include <gtest/gtest.h>

namespace ca = platform::coreaudio;

namespace {

constexpr AudioObjectID kObject = 9;
constexpr auto kList = ca::kAudioHardwarePropertyProcessObjectList;

TEST(CAErrorDescription, NamesTheStepAndTheStatusInDecimal)
{
    // The status is printed as a signed decimal, so -50 keeps its sign and the named constant
    // below appears as 1852797029 rather than as four characters.
    EXPECT_EQ((CAError { "IOProc 만들기", -50 }).description(), "IOProc 만들기 실패 (-50)");
    EXPECT_EQ((CAError { "탭 만들기", ca::kAudioHardwareIllegalOperationError }).description(),
        "탭 만들기 실패 (1852797029)");
}

class CoreAudioReads : public ::testing::Test {
protected:
    std::shared_ptr<ca::FakeBackend> m_backend = std::make_shared<ca::FakeBackend>();
    // Declared after the backend, because members are initialised in declaration order and this
    // one takes the pointer.
    const ca::ScopedBackend m_installed { m_backend };
};

TEST_F(CoreAudioReads, ArraysComeBackInOrder)
{
    m_backend->setProperty(kObject, kList, std::vector<AudioObjectID> { 5, 3, 8 });
    EXPECT_EQ(CoreAudioAccess::readArray<AudioObjectID>(kObject, kList), (std::vector<AudioObjectID> { 5, 3, 8 }));
}

TEST_F(CoreAudioReads, ArraysDegradeToEmptyNeverToPartial)
{
    struct Case {
        const char* name;
        // Runs on a fake that already holds the two elements 5 and 3, so a case states only what
        // it spoils.
        std::function<void(ca::FakeBackend&)> script;
    };
    const Case cases[] = {
        { "unknown property", [](ca::FakeBackend& fake) { fake.removeProperty(kObject, kList); } },
        { "size query fails", [](ca::FakeBackend& fake) { fake.failPropertySize(kObject, kList, -1); } },
        { "size is 0", [](ca::FakeBackend& fake) { fake.setProperty(kObject, kList, std::vector<AudioObjectID> {}); } },
        { "size below one element",
            [](ca::FakeBackend& fake) { fake.setProperty(kObject, kList, std::vector<std::byte>(3)); } },
        { "data read fails after the size query",
            [](ca::FakeBackend& fake) { fake.failProperty(kObject, kList, ca::kAudioHardwareBadObjectError); } },
        { "1 to 3 bytes returned",
            [](ca::FakeBackend& fake) {
                // The announced size of 8 promises two elements, but 3 bytes do not make up one
                // whole 4-byte element, so nothing may be returned.
                fake.setProperty(kObject, kList, std::vector<std::byte>(3));
                fake.setPropertySize(kObject, kList, 8);
            } },
    };
    for (const Case& c : cases) {
        // A new fake per case keeps one case's failure out of the next. It stands over the
        // fixture's backend until the iteration ends.
        auto fake = std::make_shared<ca::FakeBackend>();
        fake->setProperty(kObject, kList, std::vector<AudioObjectID> { 5, 3 });
        c.script(*fake);
        const ca::ScopedBackend installed(fake);
        EXPECT_TRUE(CoreAudioAccess::readArray<AudioObjectID>(kObject, kList).empty()) << c.name;
    }
}

TEST_F(CoreAudioReads, ArraysKeepTheWholeElementsOfAnOddSize)
{
    // Six bytes are one 4-byte element and two bytes left over. With 4 in the first byte and zeros
    // after it, the element reads as 4 on a little-endian machine, and the remainder is dropped.
    std::vector<std::byte> bytes(6);
    bytes[0] = std::byte { 4 };
    m_backend->setProperty(kObject, kList, bytes);
    EXPECT_EQ(CoreAudioAccess::readArray<AudioObjectID>(kObject, kList), (std::vector<AudioObjectID> { 4 }));
}

TEST_F(CoreAudioReads, StringsAreNothingWhenNullOrUnreadable)
{
    // Sets up a readable string, a null one and one whose read fails despite a stored value; a
    // fourth property, read below, is never set. Only the first gives text.
    m_backend->setProperty(kObject, ca::kAudioObjectPropertyName, std::optional<std::string>("Built-in Output"));
    m_backend->setProperty(kObject, ca::kAudioProcessPropertyBundleID, std::optional<std::string>());
    m_backend->setProperty(kObject, ca::kAudioDevicePropertyDeviceUID, std::optional<std::string>("uid"));
    m_backend->failProperty(kObject, ca::kAudioDevicePropertyDeviceUID, -1);

    EXPECT_EQ(CoreAudioAccess::readString(kObject, ca::kAudioObjectPropertyName), "Built-in Output");
    EXPECT_EQ(CoreAudioAccess::readString(kObject, ca::kAudioProcessPropertyBundleID), std::nullopt);
    EXPECT_EQ(CoreAudioAccess::readString(kObject, ca::kAudioDevicePropertyDeviceUID), std::nullopt);
    EXPECT_EQ(CoreAudioAccess::readString(kObject, ca::kAudioTapPropertyFormat), std::nullopt);
}

TEST_F(CoreAudioReads, TheDefaultOutputDeviceIsZeroWhenUnreadable)
{
    m_backend->setDefaultOutputDevice(42, "Speakers", "speakers-uid");
    EXPECT_EQ(defaultOutputDevice(), 42u);

    m_backend->failProperty(ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyDefaultOutputDevice, -1);
    EXPECT_EQ(defaultOutputDevice(), 0u);
    // The fallback 0 may be passed straight into another read, so a chain of the two calls ends in
    // no value.
    EXPECT_EQ(CoreAudioAccess::readString(defaultOutputDevice(), ca::kAudioObjectPropertyName), std::nullopt);

    // Installs a null backend over the fixture's, leaving nothing to ask; the result must still be
    // 0.
    const ca::ScopedBackend none(nullptr);
    EXPECT_EQ(defaultOutputDevice(), 0u);
}

} // namespace
