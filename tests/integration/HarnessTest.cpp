// The measuring path every audio integration test relies on: a private session, real players and
// a low-latency recording of the speakers' monitor.
#include "integration/AudioSession.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

using namespace std::chrono_literals;
using testsupport::AudioSession;
using testsupport::TonePlayer;

using testsupport::kToneRms;

TEST(AudioHarness, MeasuresSilenceThenEachPlayerAtTheToneLevel)
{
    AudioSession session;
    ASSERT_TRUE(session.isRunning());

    const auto silence = testsupport::measureSpeakerLevel(session.stateDir(), 500ms);
    ASSERT_TRUE(silence.has_value());
    EXPECT_LT(*silence, 0.001);

    for (auto tool : { TonePlayer::Tool::PwPlay, TonePlayer::Tool::Paplay }) {
        TonePlayer player(tool, session.stateDir());
        QThread::msleep(300);
        const auto rms = testsupport::measureSpeakerLevel(session.stateDir(), 700ms);
        ASSERT_TRUE(rms.has_value());
        EXPECT_NEAR(*rms, kToneRms, kToneRms * 0.01);
    }
}

} // namespace
