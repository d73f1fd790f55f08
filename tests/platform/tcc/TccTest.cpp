/*
 * Exercises the TCC framework the way a client does: open it by path, look a function up by name
 * and type, then call it. The fixture scripts the access that a fake audio backend reports and
 * compares it with the preflight number and with the request's callback. The opener and the
 * backend are global to the process, so a test that replaces one puts the default back.
 */
#include "platform/tcc/Tcc.h"

#include "support/FakeBackend.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace ca = platform::coreaudio;
namespace tcc = platform::tcc;
using platform::coreaudio::ScopedCFString;

namespace {

TEST(TccFramework, IsBuiltInOnlyAtItsPath)
{
    EXPECT_FALSE(tcc::open("/usr/lib/TCC"));
    EXPECT_FALSE(tcc::open(""));
    const auto framework = tcc::open(tcc::kFrameworkPath);
    ASSERT_TRUE(framework);
    EXPECT_TRUE(tcc::lookup<tcc::PreflightFn>(*framework, "TCCAccessPreflight"));
    EXPECT_TRUE(tcc::lookup<tcc::RequestFn>(*framework, "TCCAccessRequest"));
    // The name exists but belongs to a function of another type, so the lookup must come back
    // empty rather than hand out a pointer that would be called with the wrong signature.
    EXPECT_FALSE(tcc::lookup<tcc::RequestFn>(*framework, "TCCAccessPreflight"));
    EXPECT_FALSE(framework->symbol("TCCAccessReset"));
}

// The framework answers from the installed audio backend; a scripted one stands in for the server.
class FromTheAudioBackend : public ::testing::Test {
protected:
    // Without this the next test would still find this one's backend, and the checks made with
    // none installed would depend on the order of the tests.
    void TearDown() override { ca::installBackend(nullptr); }

    int preflight() const
    {
        const auto framework = tcc::open(tcc::kFrameworkPath);
        return (*tcc::lookup<tcc::PreflightFn>(*framework, "TCCAccessPreflight"))(m_service.get(), nullptr);
    }

    // The request's answer and whether it came on another thread.
    std::pair<bool, bool> request() const
    {
        const auto framework = tcc::open(tcc::kFrameworkPath);
        // Waiting on the future keeps the promise and the framework alive until the callback has
        // run, since the callback holds the promise by reference.
        std::promise<std::pair<bool, std::thread::id>> answer;
        (*tcc::lookup<tcc::RequestFn>(*framework, "TCCAccessRequest"))(m_service.get(), nullptr, [&](bool granted) {
            answer.set_value({ granted, std::this_thread::get_id() });
        });
        const auto [granted, thread] = answer.get_future().get();
        return { granted, thread != std::this_thread::get_id() };
    }

    std::shared_ptr<ca::FakeBackend> m_backend = std::make_shared<ca::FakeBackend>();
    ScopedCFString m_service { tcc::kServiceAudioCapture };
};

TEST_F(FromTheAudioBackend, MapsTheServersAccessToTheAnswer)
{
    ca::installBackend(m_backend);
    // Preflight answers 0 for granted, 1 for refused and 2 for undecided, while a request knows
    // only yes or no, so a missing server turns into 2 and false.
    const std::tuple<ca::AudioServerAccess, int, bool> cases[] = {
        { ca::AudioServerAccess::Granted, 0, true },
        { ca::AudioServerAccess::Refused, 1, false },
        { ca::AudioServerAccess::NoServer, 2, false },
    };
    for (const auto& [access, answer, granted] : cases) {
        m_backend->setServerAccess(access);
        EXPECT_EQ(preflight(), answer) << static_cast<int>(access);
        EXPECT_EQ(request(), std::make_pair(granted, true)) << static_cast<int>(access);
    }
}

TEST_F(FromTheAudioBackend, WithoutABackendThePermissionIsUndecidedAndARequestRefused)
{
    EXPECT_EQ(preflight(), 2);
    EXPECT_EQ(request(), std::make_pair(false, true));
}

TEST(TccFramework, OtherServicesAreNeverDecided)
{
    const auto framework = tcc::open(tcc::kFrameworkPath);
    const ScopedCFString camera("kTCCServiceCamera");
    EXPECT_EQ((*tcc::lookup<tcc::PreflightFn>(*framework, "TCCAccessPreflight"))(camera.get(), nullptr), 2);
}

TEST(TccFramework, TestsCanReplaceTheOpener)
{
    std::string opened;
    EXPECT_FALSE(tcc::installOpener([&](std::string_view path) {
        opened = path;
        return std::shared_ptr<const tcc::Framework>();
    }));
    EXPECT_FALSE(tcc::open(tcc::kFrameworkPath));
    EXPECT_EQ(opened, tcc::kFrameworkPath);

    // The installed opener writes to the local string by reference, so it must not stay in place
    // after this test.
    tcc::restoreSystem();
    EXPECT_TRUE(tcc::open(tcc::kFrameworkPath));
}

} // namespace
