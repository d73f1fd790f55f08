/*
 * Checks the text that printProcessListing writes for a scripted set of audio processes and
 * applications. Each test sets the permission answer, scripts the backend, workspace and
 * responsible pids, then compares the whole output exactly, so wording, order and spacing all
 * count.
 */
#include "App/ProcessListing.h"

#include "Audio/ScriptedAudioSystem.h"
#include "support/FakeFramework.h"
#include "support/InstallForAllTests.h"

#include <gtest/gtest.h>
#include <sstream>

namespace ca = platform::coreaudio;
namespace ws = platform::workspace;

namespace {

// One fake shared by the whole program: an answer set here outlives its test, so each test sets
// its own before listing.
std::shared_ptr<platform::tcc::FakeFramework>& permission()
{
    static auto framework = std::make_shared<platform::tcc::FakeFramework>();
    return framework;
}

// The audio engine opens the permission framework once per program.
const auto* const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new testsupport::InstallForAllTests<platform::tcc::ScopedOpener>(
        [](std::string_view) { return std::shared_ptr<const platform::tcc::Framework>(permission()); }));

class ProcessListingTest : public testsupport::ScriptedAudioSystem {
protected:
    static std::string listing()
    {
        std::ostringstream out;
        printProcessListing(out);
        return out.str();
    }
};

TEST_F(ProcessListingTest, PrintsProcessesRunningOnesAndApplications)
{
    permission()->setPreflightResult(1);
    m_backend->addProcess({ 11, 300, "com.google.Chrome.helper", true, false });
    // Neither playing nor recording, so it gets no line of its own, yet it counts in the header's
    // 4 and in Chrome's 2 processes.
    m_backend->addProcess({ 12, 200, std::nullopt, false, false });
    m_backend->addProcess({ 13, 0, std::nullopt, false, true });
    // With the pid unreadable, the line shows -1 for both pids, and "-" stands for the absent
    // bundle ID.
    m_backend->failProperty(13, ca::kAudioProcessPropertyPID, ca::kAudioHardwareBadObjectError);
    m_backend->addProcess({ 14, 400, "org.videolan.vlc", true, true });
    m_workspace->add(ws::regularApplication(200, "com.google.Chrome", "Google Chrome"));
    m_workspace->add(ws::regularApplication(400, "org.videolan.vlc", "VLC media player"));
    // Pid 300 is grouped under Chrome through 200, which makes Chrome playing; the 0 for 400 names
    // nobody, so 400 answers for itself.
    m_responsibleOf = { { 300, 200 }, { 400, 0 } };

    EXPECT_EQ(listing(),
        "오디오 프로세스 4개, 권한: denied\n"
        "  pid 300 com.google.Chrome.helper 출력=true 입력=false → 책임 pid 200\n"
        "  pid -1 - 출력=false 입력=true → 책임 pid -1\n"
        "  pid 400 org.videolan.vlc 출력=true 입력=true → 책임 pid 400\n"
        "앱 Google Chrome [com.google.Chrome] 프로세스 2 재생=true 마이크=false\n"
        "앱 VLC media player [org.videolan.vlc] 프로세스 1 재생=true 마이크=true\n");
}

TEST_F(ProcessListingTest, AnEmptyListGivesTheHeaderAlone)
{
    // Answer 1, denied, is covered by the test above.
    for (const auto& [answer, name] : { std::pair { 0, "granted" }, std::pair { 2, "unknown" } }) {
        permission()->setPreflightResult(answer);
        EXPECT_EQ(listing(), std::string("오디오 프로세스 0개, 권한: ") + name + "\n");
    }
}

TEST_F(ProcessListingTest, ANegativeResponsibleAnswerPrintsThePidItself)
{
    permission()->setPreflightResult(0);
    m_backend->addProcess({ 11, 500, "x", true, false });
    // A negative answer is treated like 0: the process's own pid is printed, not -3.
    m_responsibleOf = { { 500, -3 } };
    EXPECT_EQ(listing(), "오디오 프로세스 1개, 권한: granted\n  pid 500 x 출력=true 입력=false → 책임 pid 500\n");
}

} // namespace
