#pragma once

#include <QProcess>
#include <gtest/gtest.h>

namespace testsupport {

// A session bus of the test's own: a dbus-daemon started before the first test and stopped after the
// last, whose address replaces DBUS_SESSION_BUS_ADDRESS for the whole process (Qt connects to the
// session bus once per process). Register it with ::testing::AddGlobalTestEnvironment.
class PrivateSessionBus final : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    QProcess m_daemon;
};

} // namespace testsupport
