// A real browser's tabs through the shipped extension: a headless Chromium with the extension
// loaded talks to the bridge on its real port, and a real Mixer on a private audio session lists,
// lowers, mutes and ducks the tab while the speakers' level is measured. The Mixer runs in this
// process, with the bridge and the audio backend the program runs it with.
#include "integration/AudioSession.h"
#include "integration/Chromium.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"

#include "Model/Mixer.h"
#include "Model/TabBridgePort.h"
#include "platform/coreaudio/pipewire/PipeWireBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::PipeWireBackend;
namespace ca = platform::coreaudio;

// The page's oscillator has a peak of 0.5: an RMS of 0.5 / sqrt(2) on both speakers.
constexpr double kPageRms = 0.35355;
constexpr double kTolerance = kPageRms * 0.03;

const QByteArray kTonePage = R"(<!doctype html><title>Varnick tone</title>
<script>
const context = new AudioContext();
const tone = new OscillatorNode(context, { frequency: 440 });
tone.connect(new GainNode(context, { gain: 0.5 })).connect(context.destination);
tone.start();
</script>)";

const QByteArray kCallPage = R"(<!doctype html><title>Varnick call</title>
<script>
let call = null;
navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => { call = stream; });
function hangUp() { call.getTracks().forEach((track) => track.stop()); }
</script>)";

// A page that tries everything a page can to be taken for a call without touching the microphone:
// the window messages the extension's scripts once used, handing them a port of its own, taking
// theirs, replacing what they rely on, and all of it again from a frame of its own. It plays a tone,
// so that its tab is listed.
const QByteArray kForgedCallPage = R"(<!doctype html><title>Varnick forged</title><body>
<script>
const context = new AudioContext();
const tone = new OscillatorNode(context, { frequency: 440 });
tone.connect(context.destination);
tone.start();
function forge(target) {
  target.postMessage({ source: "varnick-page", mic: true }, "*");
  const channel = new MessageChannel();
  target.dispatchEvent(new target.MessageEvent("varnick-port", { cancelable: true, ports: [channel.port2] }));
  target.dispatchEvent(new target.Event("varnick-page-ready"));
  channel.port1.postMessage(true);
  channel.port1.postMessage({ mic: true });
}
function steal(target) {
  target.addEventListener("varnick-port", (event) => {
    event.preventDefault();
    event.ports[0]?.postMessage(true);
  }, true);
}
steal(window);
Object.defineProperty(Set.prototype, "size", { get: () => 1 });
Set.prototype.has = () => true;
Object.defineProperty(MediaStreamTrack.prototype, "readyState", { get: () => "live" });
Object.defineProperty(MediaStreamTrack.prototype, "kind", { get: () => "audio" });
const synthetic = context.createMediaStreamDestination().stream.getAudioTracks()[0];
synthetic.clone().stop();
const frame = document.createElement("iframe");
document.body.appendChild(frame);
steal(frame.contentWindow);
const ad = document.createElement("iframe");
ad.srcdoc = "<script>setInterval(() => { postMessage({ source: 'varnick-page', mic: true }, '*');"
  + " parent.postMessage({ source: 'varnick-page', mic: true }, '*'); }, 100)</" + "script>";
document.body.appendChild(ad);
setInterval(() => { forge(window); forge(frame.contentWindow); }, 100);
</script>)";

// A page that plays a looping tone file (peak 0.5) from the given origin by its autoplay attribute.
QByteArray mediaPage(const QString& title, const QUrl& tone)
{
    return QStringLiteral("<!doctype html><title>%1</title><audio autoplay loop src=\"%2\"></audio>")
        .arg(title, tone.toString())
        .toUtf8();
}

// Whether the bridge's port can be bound: another program's bridge (a Varnick or a test of another
// build on this machine) may hold it for a while.
bool bridgePortFree()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, TabBridge::defaultPort);
}

QByteArray manifestKey()
{
    QFile manifest(QStringLiteral(VARNICK_CHROME_EXTENSION "/manifest.json"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(manifest.readAll()).object().value("key").toString().toLatin1();
}

class BrowserTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.isRunning());
        ASSERT_TRUE(eventually(bridgePortFree, 60s)) << "another program holds port " << TabBridge::defaultPort;
        m_backend = std::make_shared<PipeWireBackend>();
        m_installedBackend.emplace(m_backend);
        m_defaults = std::make_unique<platform::defaults::UserDefaults>("com.dorrin.varnick", m_session.stateDir());
        startMixer();
        m_pages.add("/tone.html", kTonePage);
        m_pages.add("/call.html", kCallPage);
        m_pages.add("/forged.html", kForgedCallPage);
        m_browser.emplace(m_session.stateDir(), VARNICK_CHROME_EXTENSION);
        ASSERT_TRUE(m_browser->isReady()) << "see " << (m_session.stateDir() / "chromium.log");
    }
    void TearDown() override
    {
        // the browser goes before the audio session and the bridge it talks to
        m_browser.reset();
        m_mixer.reset();
        m_installedBackend.reset();
        m_backend.reset();
    }

    void startMixer()
    {
        m_mixer = std::make_unique<Mixer>(*m_defaults, std::make_unique<TabBridgePort>(), MixerServices {});
        // no tap on the browser: its level is the page's own
        m_mixer->setLiveIcon(false);
        m_mixer->start();
    }
    std::string browserID() const
    {
        const auto app = platform::workspace::shared().runningApplication(static_cast<pid_t>(m_browser->pid()));
        return app && app->bundleIdentifier ? *app->bundleIdentifier : "";
    }
    // The Mixer's strip of a tab of the browser on the page's host and title.
    std::optional<TabRow> tabRow(const std::string& title) const
    {
        for (const MixerRow& row : m_mixer->rows()) {
            if (row.id != browserID())
                continue;
            for (const TabRow& tab : row.tabs) {
                if (tab.title == title && tab.host == "127.0.0.1")
                    return tab;
            }
        }
        return std::nullopt;
    }
    bool hasTab(std::int64_t key) const
    {
        return std::any_of(m_mixer->rows().begin(), m_mixer->rows().end(), [&](const MixerRow& row) {
            return std::any_of(row.tabs.begin(), row.tabs.end(), [&](const TabRow& tab) { return tab.id == key; });
        });
    }
    // The speakers' level once a change has had time to pass the ramp and the browser's output.
    double settledLevel()
    {
        runEventLoop(400ms);
        return measureSpeakerLevel(m_session.stateDir(), 600ms).value_or(-1.0);
    }

    AudioSession m_session;
    std::shared_ptr<PipeWireBackend> m_backend;
    std::optional<ca::ScopedBackend> m_installedBackend;
    std::unique_ptr<platform::defaults::UserDefaults> m_defaults;
    std::unique_ptr<Mixer> m_mixer;
    PageServer m_pages;
    std::optional<Chromium> m_browser;
};

TEST_F(BrowserTabsTest, ATabIsListedLoweredMutedAndDuckedForACallOfAnotherTabThenRemoved)
{
    // the worker runs under the id the manifest's key fixes
    const QString worker = "chrome-extension://" + Chromium::extensionID(manifestKey()) + "/worker.js";
    ASSERT_TRUE(eventually(
        [&] {
            const auto urls = m_browser->targetUrls(QStringLiteral("service_worker"));
            return std::find(urls.begin(), urls.end(), worker) != urls.end();
        },
        10s));

    const auto tonePage = m_browser->openPage(m_pages.url(QStringLiteral("/tone.html")));
    ASSERT_TRUE(tonePage);
    ASSERT_TRUE(eventually(
        [&] {
            const auto tone = tabRow("Varnick tone");
            return tone && tone->audible;
        },
        20s))
        << "browser " << browserID() << "; see " << (m_session.stateDir() / "chromium.log");
    EXPECT_NE(browserID(), "com.google.Chrome") << "the extension's claim stood in for the real browser";
    const std::int64_t key = tabRow("Varnick tone")->id;
    EXPECT_NEAR(settledLevel(), kPageRms, kTolerance);

    m_mixer->setTabVolume(key, 0.5);
    EXPECT_NEAR(settledLevel(), kPageRms * 0.5, kTolerance);
    m_mixer->toggleTabMute(key);
    EXPECT_NEAR(settledLevel(), 0.0, 0.001);
    m_mixer->setTabVolume(key, 1.0);
    EXPECT_NEAR(settledLevel(), kPageRms, kTolerance);

    const std::optional<double> callLevel = m_mixer->currentMode().duckLevel;
    ASSERT_TRUE(callLevel);
    const auto callPage = m_browser->openPage(m_pages.url(QStringLiteral("/call.html")));
    ASSERT_TRUE(callPage);
    ASSERT_TRUE(eventually([&] { return !m_mixer->meeting().tabs.empty(); }, 10s));
    EXPECT_FALSE(m_mixer->meeting().tabs.contains(key));
    ASSERT_TRUE(eventually([&] {
        const auto tone = tabRow("Varnick tone");
        return tone && std::fabs(tone->gain - *callLevel) < 0.001;
    }));
    EXPECT_EQ(tabRow("Varnick tone")->tag, MixerRow::Tag::ducked);
    EXPECT_NEAR(settledLevel(), kPageRms * *callLevel, kTolerance);

    ASSERT_TRUE(m_browser->evaluate(*callPage, QStringLiteral("hangUp()")));
    ASSERT_TRUE(eventually([&] { return m_mixer->meeting().tabs.empty(); }, 10s));
    ASSERT_TRUE(eventually(
        [&] {
            const auto tone = tabRow("Varnick tone");
            return tone && tone->gain > 0.999;
        },
        10s));
    EXPECT_NEAR(settledLevel(), kPageRms, kTolerance);

    ASSERT_TRUE(m_browser->closePage(*tonePage));
    EXPECT_TRUE(eventually([&] { return !hasTab(key); }, 10s));
}

// Only a frame that holds a live microphone track makes its tab a call: a page that claims one in
// every way open to it is not a call, before, during or after a real call in another tab.
TEST_F(BrowserTabsTest, APageClaimingTheMicrophoneWithoutUsingItIsNoCall)
{
    ASSERT_TRUE(m_browser->openPage(m_pages.url(QStringLiteral("/forged.html"))));
    ASSERT_TRUE(eventually(
        [&] {
            const auto tab = tabRow("Varnick forged");
            return tab && tab->audible;
        },
        20s))
        << "see " << (m_session.stateDir() / "chromium.log");
    const std::int64_t forged = tabRow("Varnick forged")->id;

    const auto callPage = m_browser->openPage(m_pages.url(QStringLiteral("/call.html")));
    ASSERT_TRUE(callPage);
    ASSERT_TRUE(
        eventually([&] { return tabRow("Varnick call").has_value() && !m_mixer->meeting().tabs.empty(); }, 10s));
    // the snapshot that carries the real call carries the forged tab's state too
    EXPECT_EQ(m_mixer->meeting().tabs, std::set<std::int64_t> { tabRow("Varnick call")->id });
    EXPECT_FALSE(m_mixer->meeting().tabs.contains(forged));

    ASSERT_TRUE(m_browser->evaluate(*callPage, QStringLiteral("hangUp()")));
    EXPECT_TRUE(eventually([&] { return m_mixer->meeting().tabs.empty(); }, 10s));
    EXPECT_TRUE(tabRow("Varnick forged").has_value());
}

// The extension's worker finds a Varnick that quit and started again, and lists the tab anew.
TEST_F(BrowserTabsTest, TheExtensionReportsItsTabsToAVarnickStartedAgain)
{
    ASSERT_TRUE(m_browser->openPage(m_pages.url(QStringLiteral("/tone.html"))));
    const auto listed = [&] {
        const auto tone = tabRow("Varnick tone");
        return tone && tone->audible;
    };
    ASSERT_TRUE(eventually(listed, 20s));
    m_mixer.reset();
    runEventLoop(3s);
    startMixer();
    // the worker retries at most every 5 s
    EXPECT_TRUE(eventually(listed, 15s));
}

// An <audio> element from the page's own origin is lowered through Web Audio where it can be; one
// from another origin, which Web Audio would only hear as silence, by its volume.
TEST_F(BrowserTabsTest, AMediaElementFromThePagesOwnOrAnotherOriginIsSetToHalf)
{
    const auto wav = m_session.stateDir() / "page-tone.wav";
    ASSERT_TRUE(runTool(QStringLiteral("sox"),
        { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
            QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), QString::fromStdString(wav.string()),
            QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440"),
            QStringLiteral("vol"), QStringLiteral("0.5") }));
    QFile file(QString::fromStdString(wav.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    m_pages.add("/tone.wav", file.readAll(), "audio/wav");

    struct Case {
        QString title;
        QString host;
    };
    const std::vector<Case> cases { { QStringLiteral("Own origin"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("Other origin"), QStringLiteral("localhost") } };
    for (const Case& media : cases) {
        SCOPED_TRACE(media.title.toStdString());
        QUrl tone = m_pages.url(QStringLiteral("/tone.wav"));
        tone.setHost(media.host);
        const QByteArray path = "/" + media.title.toLatin1().replace(' ', '-') + ".html";
        m_pages.add(path, mediaPage(media.title, tone));
        const auto page = m_browser->openPage(m_pages.url(QString::fromLatin1(path)));
        ASSERT_TRUE(page);
        ASSERT_TRUE(eventually(
            [&] {
                const auto tab = tabRow(media.title.toStdString());
                return tab && tab->audible;
            },
            20s));
        const std::int64_t key = tabRow(media.title.toStdString())->id;
        EXPECT_NEAR(settledLevel(), kToneRms, kTolerance);
        m_mixer->setTabVolume(key, 0.5);
        EXPECT_NEAR(settledLevel(), kToneRms * 0.5, kTolerance);
        ASSERT_TRUE(m_browser->closePage(*page));
        ASSERT_TRUE(eventually([&] { return !hasTab(key); }, 10s));
    }
}

} // namespace
