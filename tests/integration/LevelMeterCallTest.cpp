// What counts as using the microphone, on a real (private) audio server: a volume control's level meter
// of the microphone (a pulse client's peak-detect capture stream) is no call, a recording of the same
// microphone is.
#include "integration/SessionMixerTest.h"
#include "platform/coreaudio/pipewire/BackendTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::coreaudio::pipewire::Graph;

class LevelMeterCallTest : public SessionMixerTest {
protected:
    const Graph& graph() const { return m_backend->connection().graph(); }
};

TEST_F(LevelMeterCallTest, AMicrophoneLevelMeterIsNoCallAndARecordingIs)
{
    int meetingChanges = 0;
    QObject watching;
    QObject::connect(m_mixer.get(), &Mixer::meetingChanged, &watching, [&] { ++meetingChanges; });

    QProcess meter;
    meter.start(QCoreApplication::applicationDirPath() + "/pulse_peak_meter", { QStringLiteral("test-mic") });
    ASSERT_TRUE(meter.waitForStarted(5000));
    ASSERT_TRUE(eventually([&] { return capturesMicrophone(graph(), meter.processId()); }));
    const std::string meterID = bundleIDOf(meter.processId());
    ASSERT_FALSE(meterID.empty());
    // several scans with the meter reading the microphone
    runEventLoop(1500ms);
    EXPECT_EQ(meetingChanges, 0);
    EXPECT_TRUE(m_mixer->meeting().apps.empty());

    // a recording of the same microphone beside the meter is the call, and the meter still is not
    Recorder recorder("test-mic", m_session.stateDir() / "mic.wav");
    const std::string recorderID = bundleIDOf(recorder.pid());
    ASSERT_FALSE(recorderID.empty());
    ASSERT_NE(recorderID, meterID);
    ASSERT_TRUE(eventually([&] { return !m_mixer->meeting().apps.empty(); }));
    EXPECT_EQ(m_mixer->meeting().apps, std::set<std::string> { recorderID });
    EXPECT_EQ(meter.state(), QProcess::Running);

    meter.kill();
    meter.waitForFinished(3000);
}

} // namespace
