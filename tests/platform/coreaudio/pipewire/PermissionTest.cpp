// The audio-capture permission as the program reads it, answered from the PipeWire backend's own
// session of a private audio server: our permissions on the "default" metadata, as the server
// announces them, with no connection of its own and no wait.
#include "BackendFixture.h"

#include "Audio/AudioPermission.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <future>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using Status = AudioPermission::Status;

constexpr unsigned kNoAccess = 0;
constexpr unsigned kReadOnly = 0400; // PW_PERM_R
constexpr unsigned kFullAccess = 0710; // PW_PERM_R | W | X | M

class PermissionTest : public BackendFixture<> {
protected:
    bool becomes(Status status)
    {
        return eventually([&] { return AudioPermission::status() == status; });
    }

    bool requestGranted()
    {
        std::optional<bool> answer;
        AudioPermission::request([&](bool granted) { answer = granted; });
        EXPECT_TRUE(eventually([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }

    // The server's objects, as pw-dump lists them.
    static nlohmann::json objects()
    {
        const auto dump = runTool(QStringLiteral("pw-dump"), {});
        return dump ? nlohmann::json::parse(*dump, nullptr, false) : nlohmann::json::array();
    }

    // The id of the first object of the type whose property has that value.
    static std::optional<int> objectId(std::string_view type, const char* key, const std::string& value)
    {
        for (const auto& object : objects()) {
            if (object.value("type", "") != type)
                continue;
            // clients carry their properties in their info, other objects beside it
            const auto& props = object.contains("info") ? object["info"].value("props", nlohmann::json())
                                                        : object.value("props", nlohmann::json());
            const auto property = props.is_object() ? props.value(key, nlohmann::json()) : nlohmann::json();
            if ((property.is_string() ? property.get<std::string>() : property.dump()) == value)
                return object["id"].get<int>();
        }
        return std::nullopt;
    }

    // Whether the backend's session reads the "default" metadata (it can while it may read it).
    bool seesDefaultMetadata() { return graph().metadata(0, "default.audio.sink").has_value(); }

    // Sets this process's permissions on the "default" metadata, as a session manager would.
    static bool setOurMetadataPermissions(unsigned permissions)
    {
        const auto client = objectId("PipeWire:Interface:Client", "application.process.id", std::to_string(::getpid()));
        const auto metadata = objectId("PipeWire:Interface:Metadata", "metadata.name", "default");
        if (!client || !metadata)
            return false;
        return runTool(QStringLiteral("pw-cli"),
            { QStringLiteral("permissions"), QString::number(*client), QString::number(*metadata),
                QStringLiteral("0x") + QString::number(permissions, 16) })
            .has_value();
    }
};

TEST_F(PermissionTest, GrantedWhileWeMayWriteTheDefaultMetadata)
{
    EXPECT_TRUE(becomes(Status::granted));
    EXPECT_TRUE(requestGranted());
}

// The server announces the metadata anew, with our permissions, when it becomes visible to us again:
// each change passes through hiding it.
TEST_F(PermissionTest, FollowsOurPermissionsOnTheDefaultMetadata)
{
    ASSERT_TRUE(becomes(Status::granted));
    const std::pair<unsigned, Status> steps[] = {
        { kNoAccess, Status::denied },
        { kReadOnly, Status::denied },
        { kNoAccess, Status::denied },
        { kFullAccess, Status::granted },
    };
    for (const auto& [permissions, status] : steps) {
        ASSERT_TRUE(setOurMetadataPermissions(permissions)) << std::oct << permissions;
        // the announcement has arrived once the metadata is read again (or is gone)
        const bool readable = permissions != kNoAccess;
        ASSERT_TRUE(eventually([&] { return seesDefaultMetadata() == readable; })) << std::oct << permissions;
        EXPECT_EQ(AudioPermission::status(), status) << std::oct << permissions;
    }
    EXPECT_TRUE(requestGranted());
}

TEST_F(PermissionTest, DeniedWithoutASessionManagerUndecidedWithoutAServer)
{
    ASSERT_TRUE(becomes(Status::granted));
    const auto manager = m_session.daemonPid("wireplumber");
    ASSERT_TRUE(manager.has_value());
    ::kill(static_cast<pid_t>(*manager), SIGKILL);
    EXPECT_TRUE(becomes(Status::denied));
    EXPECT_FALSE(requestGranted());

    const auto server = m_session.daemonPid("pipewire");
    ASSERT_TRUE(server.has_value());
    ::kill(static_cast<pid_t>(*server), SIGKILL);
    EXPECT_TRUE(becomes(Status::unknown));
    EXPECT_FALSE(requestGranted());
}

// A server that does not answer leaves the last answer standing; reading it never waits for the server.
TEST_F(PermissionTest, AStoppedServerKeepsTheLastAnswer)
{
    ASSERT_TRUE(becomes(Status::granted));
    const auto server = m_session.daemonPid("pipewire");
    ASSERT_TRUE(server.has_value());
    ::kill(static_cast<pid_t>(*server), SIGSTOP);
    auto status = std::async(std::launch::async, [] { return AudioPermission::status(); });
    const auto ready = status.wait_for(5s) == std::future_status::ready;
    ::kill(static_cast<pid_t>(*server), SIGCONT);
    ASSERT_TRUE(ready);
    EXPECT_EQ(status.get(), Status::granted);
}

} // namespace
