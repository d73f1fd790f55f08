#include "Bridge/BridgeTestSupport.h"
#include "Model/MixerFixture.h"
#include "Model/TabBridgePort.h"
#include "support/HangingLsof.h"

#include <QObject>
#include <chrono>
#include <thread>

namespace modeltest {
namespace {

using namespace std::chrono_literals;
using testsupport::HangingLsof;

// A started Mixer over the real bridge, destroyed while the bridge thread is busy identifying a
// browser whose lsof hangs: waiting for that thread serves the main queue, where work for the Mixer
// may be waiting. Nothing of it may reach the Mixer once its destruction has begun.
class MixerExitTest : public MixerFixture {
protected:
    void startWithBridge(std::uint16_t port)
    {
        // a limit the test would never outlast: only the Mixer's end can end the lookup
        auto bridge = std::make_unique<TabBridgePort>(port, TabBridge::Lsof { .path = m_lsof.path(), .timeLimit = 1h });
        m_mixer = std::make_unique<Mixer>(*m_defaults, std::move(bridge), MixerServices());
        start();
        ASSERT_TRUE(m_extension.open(port));
        m_extension.send(bridgetest::tabsMessage(kChrome, nlohmann::json::array({ { { "id", 7 } } })));
        ASSERT_TRUE(testsupport::spinUntil([&] { return m_lsof.pid().has_value(); }));

        for (const auto changed : { &Mixer::rowsChanged, &Mixer::outputNameChanged, &Mixer::connectedBrowsersChanged })
            QObject::connect(m_mixer.get(), changed, [this] { ++m_published; });
    }

    // Destroys the Mixer; true when nothing reached it meanwhile or after, and the lookup was ended.
    void destroy()
    {
        m_mixer.reset();
        testsupport::runEventLoop(50ms);
        EXPECT_EQ(m_published, 0);
        EXPECT_FALSE(HangingLsof::exists(*m_lsof.pid()));
    }

    HangingLsof m_lsof;
    bridgetest::Client m_extension;
    int m_published = 0;
};

TEST_F(MixerExitTest, EndsTheBridgeWorkUnderWay)
{
    startWithBridge(bridgetest::port(41));
    // the identified browser's tabs would follow the lookup on the main queue
    destroy();
    EXPECT_FALSE(m_extension.isConnected());
}

TEST_F(MixerExitTest, DropsTheWindowsOfAReadThatIsStillPending)
{
    addIdleApp(2001, kChrome, "Chrome");
    m_browsers->setOutput(kChrome, "12\t3\tNews\n");
    startWithBridge(bridgetest::port(42));
    peer().readBrowserWindows();
    ASSERT_TRUE(peer().readingWindows());
    // the read finishes on its queue while the main thread is busy, so its completion waits there
    while (m_browsers->scriptsRun() == 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    destroy();
}

TEST_F(MixerExitTest, IgnoresAnOutputChangeThatIsStillQueued)
{
    startWithBridge(bridgetest::port(43));
    ASSERT_EQ(m_backend->listenerCount(), 1u);
    m_backend->setDefaultOutputDevice(kSpeakers + 1, "Headphones", "headphones-uid");
    m_backend->fireDefaultOutputDeviceChanged();
    destroy();
    EXPECT_EQ(m_backend->listenerCount(), 0u);
}

} // namespace
} // namespace modeltest
