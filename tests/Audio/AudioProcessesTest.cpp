/*
 * Checks how audio process objects are listed and then gathered into applications. Listing is
 * driven by processes and property failures scripted on a fake audio backend. Grouping is driven
 * by hand-made process records, a fake workspace that knows the applications, and a map of
 * responsible pids that is consulted whenever a pid is looked up. The fixture's base class
 * installs all three afresh for each test.
 */
#include "Audio/AudioProcesses.h"

#include "Audio/ScriptedAudioSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace ca = platform::coreaudio;
namespace ws = platform::workspace;

namespace {

class AudioProcessesTest : public testsupport::ScriptedAudioSystem {
protected:
    // Leaves the bundle identifier empty, so the grouping tests can get an application's identity
    // only by way of the pid.
    static AudioProcess process(AudioObjectID object, pid_t pid, bool output = false, bool input = false)
    {
        return AudioProcess { object, pid, std::nullopt, output, input };
    }
};

TEST_F(AudioProcessesTest, ListsEveryProcessObjectInOrderWithItsReads)
{
    // Object 21 is added before 20, so a list sorted by object id would not match the expected
    // one.
    m_backend->addProcess({ 21, 300, "com.spotify.client", true, false });
    m_backend->addProcess({ 20, 301, std::nullopt, false, true });
    m_backend->addProcess({ 22, 302, "org.videolan.vlc", false, false });
    // Overrides the false given above. The value 2 shows that a nonzero flag other than 1 also
    // counts as running.
    m_backend->setProperty(22, ca::kAudioProcessPropertyIsRunningOutput, ca::UInt32 { 2 });

    EXPECT_EQ(AudioProcesses::list(),
        (std::vector<AudioProcess> {
            { 21, 300, "com.spotify.client", true, false },
            { 20, 301, std::nullopt, false, true },
            { 22, 302, "org.videolan.vlc", true, false },
        }));
}

TEST_F(AudioProcessesTest, UnreadablePropertiesDegradeWithoutEndingTheList)
{
    m_backend->addProcess({ 21, 300, "com.spotify.client", true, true });
    m_backend->addProcess({ 22, 301, "org.videolan.vlc", true, true });
    // With all four reads failing, object 21 stays in the list with pid -1, no bundle identifier
    // and both flags false, and object 22 is still read in full.
    for (auto selector : { ca::kAudioProcessPropertyPID, ca::kAudioProcessPropertyBundleID,
             ca::kAudioProcessPropertyIsRunningOutput, ca::kAudioProcessPropertyIsRunningInput })
        m_backend->failProperty(21, selector, ca::kAudioHardwareBadObjectError);

    EXPECT_EQ(AudioProcesses::list(),
        (std::vector<AudioProcess> {
            { 21, -1, std::nullopt, false, false },
            { 22, 301, "org.videolan.vlc", true, true },
        }));
}

TEST_F(AudioProcessesTest, AnUnreadableProcessListIsEmpty)
{
    // Empty because nothing was added. The second half adds a process first, so that only the
    // failed read of the list can explain an empty result.
    EXPECT_TRUE(AudioProcesses::list().empty());
    m_backend->addProcess({ 21, 300, "x", true, false });
    m_backend->failProperty(ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyProcessObjectList, -1);
    EXPECT_TRUE(AudioProcesses::list().empty());
}

TEST_F(AudioProcessesTest, GroupsProcessesUnderTheirResponsibleApplication)
{
    m_workspace->add(ws::regularApplication(100, "com.google.Chrome", "Google Chrome"));
    m_workspace->add(ws::regularApplication(200, "com.spotify.client", "Spotify"));
    auto unnamed = ws::regularApplication(300, "org.example.player", "");
    // Without a localized name, the bundle identifier has to serve as the application's name.
    unnamed.localizedName.reset();
    m_workspace->add(unnamed);
    // Pids 200 and 300 are not in the map and answer for themselves; 301 leads to 399, which the
    // workspace does not know.
    m_responsibleOf = { { 101, 100 }, { 102, 100 }, { 301, 399 } };

    const auto apps = AudioProcesses::groupByApp({
        process(1, 101, true, false), // helper of Chrome
        process(2, 200, false, false), // Spotify itself, idle
        process(3, 102, false, true), // another Chrome helper, recording
        process(4, 300, true, false), // responsible has no application, itself regular
        process(5, 301, true, false), // neither it nor its responsible process is an application
    });

    // Objects 1 and 3 share the responsible pid 100 and fall into one entry, whose flags are the
    // OR of theirs: object 1 plays and object 3 records, so both are true. Object 5 leaves no
    // entry.
    EXPECT_EQ(apps,
        (std::vector<AudioApp> {
            { "com.google.Chrome", "Google Chrome", 100, { 1, 3 }, true, true },
            { "com.spotify.client", "Spotify", 200, { 2 }, false, false },
            { "org.example.player", "org.example.player", 300, { 4 }, true, false },
        }));
}

TEST_F(AudioProcessesTest, LeavesOutThisProgramAccessoriesAndUnreadablePids)
{
    // Three applications to be left out for two reasons: the first two by their activation policy,
    // the third for having no bundle identifier although it is regular.
    auto accessory = ws::regularApplication(400, "com.example.menubar", "Menu Bar");
    accessory.activationPolicy = ws::ActivationPolicy::Accessory;
    auto daemon = ws::regularApplication(401, "pipewire", "pipewire");
    daemon.activationPolicy = ws::ActivationPolicy::Prohibited;
    auto anonymous = ws::regularApplication(402, "x", "X");
    anonymous.bundleIdentifier.reset();
    m_workspace->add(accessory);
    m_workspace->add(daemon);
    m_workspace->add(anonymous);
    // Entered as a regular application with an identifier, so neither of those reasons can be what
    // excludes this program.
    m_workspace->add(ws::regularApplication(::getpid(), "com.dorrin.varnick", "Varnick"));
    m_workspace->add(ws::regularApplication(500, "com.spotify.client", "Spotify"));
    // 501 is not this program's pid but resolves to it, so the exclusion must also look at the
    // responsible pid.
    m_responsibleOf = { { 501, ::getpid() } };

    const auto apps = AudioProcesses::groupByApp({
        process(1, 400, true),
        process(2, 401, true),
        process(3, 402, true),
        process(4, ::getpid(), true),
        process(5, 501, true), // a helper of this program
        process(6, -1, true),
        process(7, 0, true),
        process(8, 500, true),
    });

    // Required rather than expected, as the next lines index the first element.
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleID, "com.spotify.client");
    EXPECT_EQ(apps[0].processes, (std::vector<AudioObjectID> { 8 }));
}

TEST_F(AudioProcessesTest, AnEmptyListHasNoApplications)
{
    EXPECT_TRUE(AudioProcesses::groupByApp({}).empty());
}

TEST_F(AudioProcessesTest, TheResponsiblePidFallsBackToThePidItself)
{
    // A positive answer is taken, even 1. The answers 0 and -1 name no usable process, so the pid
    // that was asked about comes back.
    m_responsibleOf = { { 10, 5 }, { 11, 0 }, { 12, -1 }, { 13, 1 } };
    EXPECT_EQ(AudioProcesses::responsiblePID(10), 5);
    EXPECT_EQ(AudioProcesses::responsiblePID(11), 11);
    EXPECT_EQ(AudioProcesses::responsiblePID(12), 12);
    EXPECT_EQ(AudioProcesses::responsiblePID(13), 1);
}

TEST_F(AudioProcessesTest, GroupingUsesTheFunctionInstalledLast)
{
    m_workspace->add(ws::regularApplication(100, "com.google.Chrome", "Google Chrome"));
    m_workspace->add(ws::regularApplication(200, "com.spotify.client", "Spotify"));
    // The same list is grouped three times while only the installed function changes, so a result
    // remembered from an earlier call would show as the wrong application.
    const std::vector<AudioProcess> processes { process(1, 101, true) };
    m_responsibleOf = { { 101, 100 } };
    ASSERT_EQ(AudioProcesses::groupByApp(processes).at(0).bundleID, "com.google.Chrome");
    {
        // Stands over the fixture's function until this block ends, then the fixture's must apply
        // again, which the last check confirms.
        const platform::responsibility::ScopedFunction later([](pid_t) { return 200; });
        EXPECT_EQ(AudioProcesses::groupByApp(processes).at(0).bundleID, "com.spotify.client");
        EXPECT_EQ(AudioProcesses::responsiblePID(101), 200);
    }
    EXPECT_EQ(AudioProcesses::groupByApp(processes).at(0).bundleID, "com.google.Chrome");
}

} // namespace
