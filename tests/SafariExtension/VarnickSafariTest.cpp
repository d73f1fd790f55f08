// VarnickSafari as a browser runs it: native messages on its standard input, answers on its
// standard output.
#include "platform/extension/NativeMessaging.h"
#include "support/NativeFrames.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::nativeFrame;
using testsupport::nativeFrameHeader;

// The longest message accepted, in bytes: exactly this many pass and one more is refused.
constexpr std::uint32_t kLimit = 1024 * 1024;
// Taken from the reader itself, so the cases at and just past the bound move with it.
constexpr std::size_t kMaxDepth = platform::extension::NativeMessageReader::kMaxDepth;

// Balanced brackets and thus valid JSON for a depth of 1 or more: 3 gives [[[]]].
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// Runs the program as a child process and collects its output in a buffer, from which answer takes
// one frame at a time. Closing the input is what makes the program end, so endInput comes after
// the last send, while answer still works afterwards on what was collected.
class VarnickSafari {
public:
    VarnickSafari()
    {
        m_process.start(QStringLiteral(VARNICK_SAFARI), {});
        // A failure is only noted here, so that each test can assert on started before it sends
        // anything.
        m_started = m_process.waitForStarted(5000);
    }
    ~VarnickSafari()
    {
        // A test that stops at a failed assertion never closes the input, and the child would go
        // on waiting for messages.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool started() const { return m_started; }
    // Sends the bytes as they are, so a test can send broken frames. The explicit size matters
    // because a length header contains zero bytes, at which a plain C string would end.
    void send(const std::string& bytes) { m_process.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    std::optional<std::string> answer()
    {
        while (true) {
            // The buffer comes first, since one read can bring several frames and a finished
            // process brings no more. A frame that is still incomplete stays there until further
            // output completes it.
            if (auto payload = testsupport::takeNativeFrame(m_buffer))
                return payload;
            if (!m_process.waitForReadyRead(5000))
                return std::nullopt;
            m_buffer += m_process.readAllStandardOutput().toStdString();
        }
    }
    // Closes its input; its exit code once it ended by itself, else nothing.
    std::optional<int> endInput()
    {
        // Qt closes the channel only after pending bytes are written, so frames sent just before
        // still arrive.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000) || m_process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        // Keeps output that came after the last answer, for later calls of answer and rest.
        m_buffer += m_process.readAllStandardOutput().toStdString();
        return m_process.exitCode();
    }
    // What it wrote that is not a whole answer (yet).
    const std::string& rest() const { return m_buffer; }

private:
    QProcess m_process;
    bool m_started = false;
    std::string m_buffer;
};

TEST(VarnickSafari, AnswersEveryMessageWithNoItemsAndEndsWithItsInput)
{
    VarnickSafari host;
    ASSERT_TRUE(host.started());
    const std::vector<std::string> messages { R"({"type":"ping"})", R"([1,2,3])", R"("text")", "null",
        nested(kMaxDepth),
        // brackets inside strings, also after an escaped quote, are text, not nesting
        R"({"a":"\")" + std::string(kMaxDepth + 1, '[') + R"("})" };
    for (const std::string& message : messages) {
        host.send(nativeFrame(message));
        EXPECT_EQ(host.answer(), "[]") << message;
    }
    EXPECT_EQ(host.endInput(), 0);
    EXPECT_EQ(host.rest(), "");
}

TEST(VarnickSafari, AnswersABadFrameWithAnErrorAndGoesOn)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Size is judged before depth: the frame over the limit also consists of nothing but opening
    // brackets, yet it is reported as too large, while the one of kLimit - 1 braces fits and fails
    // on depth.
    const std::vector<Case> cases {
        { "bad JSON", nativeFrame(R"({"type":)"), "message is not JSON" },
        { "invalid UTF-8", nativeFrame("\"\xff\xfe\""), "message is not JSON" },
        { "empty", nativeFrame(""), "message is not JSON" },
        { "over the limit", nativeFrameHeader(kLimit + 1) + std::string(kLimit + 1, '['), "message too large" },
        { "one level too deep", nativeFrame(nested(kMaxDepth + 1)), "message nested too deeply" },
        { "131,000 levels", nativeFrame(nested(131000)), "message nested too deeply" },
        { "objects at the limit's length", nativeFrame(std::string(kLimit - 1, '{')), "message nested too deeply" },
    };
    VarnickSafari host;
    ASSERT_TRUE(host.started());
    for (const Case& bad : cases) {
        host.send(bad.bytes);
        EXPECT_EQ(host.answer(), std::string(R"({"error":")") + bad.error + R"("})") << bad.name;
        // A good frame on the same process shows that the bad one was consumed to its last byte;
        // leftovers would be taken for the next length.
        host.send(nativeFrame(R"({"after":true})"));
        EXPECT_EQ(host.answer(), "[]") << "after " << bad.name;
    }
    // the largest message allowed is read whole
    host.send(nativeFrame('"' + std::string(kLimit - 2, 'a') + '"'));
    // Two quotes and kLimit - 2 letters make exactly kLimit bytes.
    EXPECT_EQ(host.answer(), "[]");
    EXPECT_EQ(host.endInput(), 0);
}

TEST(VarnickSafari, AnswersAFrameCutShortByTheEndOfItsInputAndEnds)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases {
        { "inside the length", nativeFrameHeader(12).substr(0, 2) },
        { "inside the message", nativeFrameHeader(100) + R"({"type":)" },
        // a length near 4 GiB that never comes is not allocated or waited for past the input's end
        { "a huge length", nativeFrameHeader(0xFFFFFFFF) + "{}" },
    };
    // Each case needs a process of its own, because the end of input also ends the program.
    for (const Case& cut : cases) {
        VarnickSafari host;
        ASSERT_TRUE(host.started());
        host.send(nativeFrame("{}"));
        host.send(cut.bytes);
        // The input is closed before the answers are read, as only its end shows that the frame is
        // cut short. The answer to the complete first message must still come, ahead of the error,
        // and the exit code stays 0.
        EXPECT_EQ(host.endInput(), 0) << cut.name;
        EXPECT_EQ(host.answer(), "[]") << cut.name;
        EXPECT_EQ(host.answer(), R"({"error":"message cut short"})") << cut.name;
        EXPECT_EQ(host.rest(), "") << cut.name;
    }
}

} // namespace
