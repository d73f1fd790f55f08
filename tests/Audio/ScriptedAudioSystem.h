#pragma once

#include "platform/coreaudio/FakeBackend.h"
#include "platform/responsibility/Responsibility.h"
#include "platform/workspace/FakeWorkspace.h"

#include <gtest/gtest.h>
#include <map>

namespace testsupport {

// The responsible processes the platform reports, scripted per test: a pid maps to itself unless
// the map says otherwise. The engine looks the platform function up once, so the double is
// installed by a test environment before any test runs.
inline std::map<pid_t, pid_t>& responsibleOf()
{
    static std::map<pid_t, pid_t> map;
    return map;
}

class ScriptedResponsibility : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::responsibility::install([](pid_t pid) {
            const auto it = responsibleOf().find(pid);
            return it == responsibleOf().end() ? pid : it->second;
        });
    }
    void TearDown() override { platform::responsibility::restoreSystem(); }
};

// Each test gets a fresh scripted audio system and workspace, and no responsible processes.
class ScriptedAudioSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        responsibleOf().clear();
        platform::coreaudio::installBackend(m_backend);
        m_previous = platform::workspace::install(m_workspace);
    }
    void TearDown() override
    {
        platform::coreaudio::installBackend(nullptr);
        platform::workspace::install(m_previous);
    }

    std::shared_ptr<platform::coreaudio::FakeBackend> m_backend = std::make_shared<platform::coreaudio::FakeBackend>();
    std::shared_ptr<platform::workspace::FakeWorkspace> m_workspace = std::make_shared<platform::workspace::FakeWorkspace>();
    std::shared_ptr<const platform::workspace::Workspace> m_previous;
};

} // namespace testsupport
