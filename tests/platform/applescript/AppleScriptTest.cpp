/*
 * Checks that scripts come from the installed backend, and that without one available() is false
 * and create() gives null. The echo backend's scripts return their own source, which shows that
 * the text given to create() reached the backend.
 */
#include "platform/applescript/AppleScript.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::applescript;

class EchoScript final : public Script {
public:
    explicit EchoScript(std::string source)
        : m_source(std::move(source))
    {
    }
    Execution execute() override { return { m_source, std::nullopt }; }

private:
    std::string m_source;
};

class EchoBackend final : public Backend {
public:
    bool available() const override { return true; }
    std::unique_ptr<Script> create(const std::string& source) override { return std::make_unique<EchoScript>(source); }
};

TEST(AppleScript, SystemMakesNoScriptAndSaysSo)
{
    EXPECT_FALSE(available());
    EXPECT_EQ(create("tell application id \"com.google.Chrome\" to return 1"), nullptr);
}

TEST(AppleScript, InstalledBackendMakesScriptsUntilRemoved)
{
    auto backend = std::make_shared<EchoBackend>();
    EXPECT_EQ(install(backend), nullptr);
    EXPECT_TRUE(available());

    auto script = create("return 7");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->execute().stringValue, "return 7");

    // Installing null hands back the earlier backend and leaves the slot empty for later tests.
    EXPECT_EQ(install(nullptr), backend);
    EXPECT_FALSE(available());
    EXPECT_EQ(create("return 7"), nullptr);
}

} // namespace
