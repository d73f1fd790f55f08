// Local clients that connect and never identify a browser: however many there are, the bridge holds
// only a few of them, for a limited time, and the real extension and the rest of the program still
// get the connections and files they need.
#include "Bridge/TabBridge.h"
#include "BridgeTestSupport.h"
#include "platform/log/Log.h"
#include "support/CapturingSink.h"
#include "support/OwnProcess.h"

#include <QProcess>
#include <QTcpSocket>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef VARNICK_SANITIZED
// AddressSanitizer's allocator answers this; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using namespace bridgetest;
using nlohmann::json;

constexpr char kRefusal[] = "Varnick: too many connections to the bridge have not identified a browser";

// The flood client in a process of its own: its sockets count against its own open files.
class Flood {
public:
    Flood(std::uint16_t port, int count, const char* mode)
    {
        m_process.start(QStringLiteral(BRIDGE_FLOOD_CLIENT),
            { QString::number(port), QStringLiteral("chrome-extension://forged/"), QString::number(count),
                QString::fromLatin1(mode) });
    }
    ~Flood()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Its summary once every connection was made.
    bool waitUntilConnected()
    {
        return spinUntil([&] { return m_process.canReadLine(); }, 120s);
    }
    // Closes every connection it holds.
    bool end()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

// The process's soft limit of open files, lowered for the life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_original);
        rlimit lowered = m_original;
        lowered.rlim_cur = std::min(soft, m_original.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_original); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit m_original {};
};

class TabBridgeFloodTest : public ::testing::Test {
protected:
    void startBridge(std::uint16_t bridgePort, TabBridge::Waiting waiting = {})
    {
        bridge = std::make_unique<TabBridge>(bridgePort, TabBridge::Lsof(), waiting);
        recorder.attach(*bridge);
        bridge->start();
    }

    void identify(Client& client, std::uint16_t bridgePort, const std::string& browser)
    {
        ASSERT_TRUE(client.open(bridgePort));
        const std::size_t before = recorder.tabs.size();
        client.send(tabsMessage(browser, json::array({ { { "id", 7 } } })));
        ASSERT_TRUE(recorder.waitForTabs(before + 1));
    }

    std::size_t refusalLines() const
    {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with(kRefusal); }));
    }

    platform::log::CapturingSink log;
    Recorder recorder;
    std::unique_ptr<TabBridge> bridge;
};

// A thousand idle clients with a forged extension origin, under the usual desktop limit of 1,024
// open files.
TEST_F(TabBridgeFloodTest, AThousandIdleClientsLeaveRoomForTheExtensionAndForFiles)
{
    const OpenFileLimit desktop(1024);
    startBridge(port(50));
    Client chrome;
    identify(chrome, port(50), "com.google.Chrome");
    const std::size_t before = testsupport::ownEntries("fd");

    Flood flood(port(50), 1000, "hold");
    ASSERT_TRUE(flood.waitUntilConnected());
    // the waiting connections, and this process's pipes to the flood client
    EXPECT_LE(testsupport::ownEntries("fd"), before + TabBridge::Waiting().limit + 4);
    EXPECT_EQ(refusalLines(), 1u);

    Client brave;
    identify(brave, port(50), "com.brave.Browser");
    EXPECT_TRUE(chrome.isConnected());
    const auto settings = std::filesystem::temp_directory_path() / ("varnick-flood-" + std::to_string(getpid()));
    EXPECT_TRUE(std::ofstream(settings).is_open());
    std::filesystem::remove(settings);
}

TEST_F(TabBridgeFloodTest, ANewcomerBeyondTheLimitClosesTheConnectionThatWaitedLongest)
{
    startBridge(port(51), { .limit = 2, .timeLimit = std::chrono::minutes(1) });
    Client chrome;
    identify(chrome, port(51), "com.google.Chrome");
    Client first;
    Client second;
    ASSERT_TRUE(first.open(port(51)));
    ASSERT_TRUE(second.open(port(51)));
    EXPECT_EQ(refusalLines(), 0u);

    Client third;
    ASSERT_TRUE(third.open(port(51)));
    EXPECT_TRUE(spinUntil([&] { return !first.isConnected(); }));
    EXPECT_TRUE(second.isConnected());
    EXPECT_TRUE(chrome.isConnected());
    EXPECT_EQ(refusalLines(), 1u);

    // an identified connection no longer counts: the waiting one it was is not closed for the next
    third.send(tabsMessage("com.brave.Browser"));
    ASSERT_TRUE(recorder.waitForTabs(2));
    Client fourth;
    ASSERT_TRUE(fourth.open(port(51)));
    runEventLoop(200ms);
    EXPECT_TRUE(second.isConnected());
    EXPECT_TRUE(third.isConnected());
    EXPECT_EQ(refusalLines(), 1u);
}

TEST_F(TabBridgeFloodTest, AConnectionThatIdentifiesNoBrowserInTimeIsClosed)
{
    startBridge(port(52), { .limit = 64, .timeLimit = 300ms });
    Client chrome;
    identify(chrome, port(52), "com.google.Chrome");
    Client silent;
    ASSERT_TRUE(silent.open(port(52)));
    QTcpSocket raw;
    raw.connectToHost(QStringLiteral("127.0.0.1"), port(52));
    ASSERT_TRUE(raw.waitForConnected(5000));

    EXPECT_TRUE(spinUntil([&] { return !silent.isConnected(); }, 5s));
    EXPECT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 5s));
    EXPECT_TRUE(chrome.isConnected());
    EXPECT_TRUE(recorder.disconnects.empty());
    EXPECT_EQ(refusalLines(), 0u);
}

std::size_t heapInUse()
{
#ifdef VARNICK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Thousands of connections opened at once and closed: what the bridge held for them is given back,
// so that each round ends where the one before ended.
TEST_F(TabBridgeFloodTest, ConnectionsThatCameAndWentLeaveNothingBehind)
{
    startBridge(port(53));
    // once it listens
    Client probe;
    ASSERT_TRUE(probe.open(port(53)));
    probe.close();
    const std::size_t files = testsupport::ownEntries("fd");
    const auto round = [&] {
        {
            Flood flood(port(53), 1500, "hold");
            ASSERT_TRUE(flood.waitUntilConnected());
            ASSERT_TRUE(flood.end());
        }
        ASSERT_TRUE(spinUntil([&] { return testsupport::ownEntries("fd") <= files; }))
            << testsupport::ownEntries("fd") << " files open, " << files << " before";
        // what the sockets' ends left to delete later
        runEventLoop(300ms);
    };
    round();
    const std::size_t afterFirst = heapInUse();
    round();
    round();
    // A thousand connections' worth of bookkeeping left behind per round would be well over this.
    EXPECT_LT(heapInUse(), afterFirst + 64 * 1024);
}

} // namespace
