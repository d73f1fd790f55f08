#include "platform/tcc/Tcc.h"

#include "support/TempDir.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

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
    EXPECT_FALSE(tcc::lookup<tcc::RequestFn>(*framework, "TCCAccessPreflight"));
    EXPECT_FALSE(framework->symbol("TCCAccessReset"));
}

// No audio server can be found: its socket would be in an empty folder.
class WithoutAudioServer : public ::testing::Test {
protected:
    testsupport::TempDir m_runtime;
    testsupport::ScopedEnv m_xdg{"XDG_RUNTIME_DIR", m_runtime.path().native()};
    testsupport::ScopedEnv m_pipewire{"PIPEWIRE_RUNTIME_DIR", m_runtime.path().native()};
    testsupport::ScopedEnv m_remote{"PIPEWIRE_REMOTE", "pipewire-0"};
    ScopedCFString m_service{tcc::kServiceAudioCapture};
};

TEST_F(WithoutAudioServer, ThePermissionIsUndecided)
{
    const auto framework = tcc::open(tcc::kFrameworkPath);
    const auto preflight = tcc::lookup<tcc::PreflightFn>(*framework, "TCCAccessPreflight");
    ASSERT_TRUE(preflight);
    EXPECT_EQ((*preflight)(m_service.get(), nullptr), 2);
}

TEST_F(WithoutAudioServer, ARequestIsRefusedFromAnotherThread)
{
    const auto framework = tcc::open(tcc::kFrameworkPath);
    const auto request = tcc::lookup<tcc::RequestFn>(*framework, "TCCAccessRequest");
    ASSERT_TRUE(request);
    std::promise<std::pair<bool, std::thread::id>> answer;
    (*request)(m_service.get(), nullptr, [&](bool granted) { answer.set_value({granted, std::this_thread::get_id()}); });
    const auto [granted, thread] = answer.get_future().get();
    EXPECT_FALSE(granted);
    EXPECT_NE(thread, std::this_thread::get_id());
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

    tcc::restoreSystem();
    EXPECT_TRUE(tcc::open(tcc::kFrameworkPath));
}

} // namespace
