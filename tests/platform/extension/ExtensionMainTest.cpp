// The extension host's request loop over real pipes, with handlers that answer, hold their requests
// or answer from another thread.
#include "platform/extension/ExtensionMain.h"
#include "platform/posix/FileDescriptor.h"
#include "support/NativeFrames.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::extension::ExtensionContext;
using platform::extension::ExtensionItem;
using platform::posix::FileDescriptor;
using testsupport::nativeFrame;

// Stands for the extension's own code in one of two modes. With echo it completes the request
// inside beginRequest, on the thread of the request loop; with hold it only keeps the context, and
// the test completes it later from whichever thread it likes.
class Handler final : public platform::extension::ExtensionRequestHandling {
public:
    enum class Answer { echo, hold };
    explicit Handler(Answer answer)
        : m_answer(answer)
    {
    }

    void beginRequest(const std::shared_ptr<ExtensionContext>& context) override
    {
        if (m_answer == Answer::echo) {
            context->completeRequestReturningItems(context->inputItems(), nullptr);
            return;
        }
        // The request loop adds contexts on its thread while the test calls held() on another.
        // held() returns a copy, so the test can walk it without the lock.
        std::lock_guard lock(m_mutex);
        m_held.push_back(context);
    }
    std::vector<std::shared_ptr<ExtensionContext>> held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

private:
    const Answer m_answer;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<ExtensionContext>> m_held;
};

// The read end comes first and the write end second, as pipe() fills them in. If pipe() fails, the
// test is marked failed and both ends stay -1.
std::pair<FileDescriptor, FileDescriptor> makePipe()
{
    int ends[2] = { -1, -1 };
    EXPECT_EQ(::pipe(ends), 0);
    return { FileDescriptor(ends[0]), FileDescriptor(ends[1]) };
}

// serveRequests on a thread of its own, fed and read by the test through pipes.
class Host {
public:
    explicit Host(Handler::Answer answer)
        : m_handler(answer)
    {
        auto [inRead, inWrite] = makePipe();
        auto [outRead, outWrite] = makePipe();
        m_inRead = std::move(inRead);
        m_inWrite = std::move(inWrite);
        m_outRead = std::move(outRead);
        m_outWrite = std::move(outWrite);
        // Started last, because the loop uses the descriptors and the handler from its first
        // moment.
        m_result = std::async(std::launch::async,
            [this] { return platform::extension::serveRequests(m_inRead.get(), m_outWrite.get(), m_handler); });
    }
    ~Host()
    {
        // Closing the write end gives the loop its end of input, which lets it return. The future
        // is no longer valid if result() already took the value.
        m_inWrite.close();
        if (m_result.valid())
            m_result.wait_for(5s);
    }

    void send(const std::string& bytes)
    {
        // A short write counts as a failure too, since the loop would then wait for the rest of a
        // frame that never comes.
        ASSERT_EQ(::write(m_inWrite.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void endInput() { m_inWrite.close(); }
    void closeOutput() { m_outRead.close(); }
    // The next answer's payload, or nothing when none comes within the time.
    std::optional<std::string> answer(std::chrono::milliseconds within = 5s)
    {
        // Fixed once, so an answer that arrives in several pieces does not get the full time again
        // for each piece.
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (true) {
            // The buffer comes before the pipe: one read can bring in two answers, and the second
            // would otherwise sit here while poll waits for new bytes.
            if (auto payload = testsupport::takeNativeFrame(m_buffer))
                return payload;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable { m_outRead.get(), POLLIN, 0 };
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(m_outRead.get(), chunk, sizeof(chunk));
            // Zero means the loop's end of the pipe is closed, a negative value that the read
            // failed; no further answer can be had either way.
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The loop's result once it returned within the time, else nothing.
    std::optional<int> result(std::chrono::milliseconds within = 5s)
    {
        if (!m_result.valid() || m_result.wait_for(within) != std::future_status::ready)
            return std::nullopt;
        // get() empties the future, so the value can be fetched once and a later call returns
        // nothing.
        return m_result.get();
    }

    Handler& handler() { return m_handler; }

private:
    Handler m_handler;
    FileDescriptor m_inRead { -1 };
    FileDescriptor m_inWrite { -1 };
    FileDescriptor m_outRead { -1 };
    FileDescriptor m_outWrite { -1 };
    std::string m_buffer;
    // Declared last and so destroyed first: a future from std::async waits for its thread, and the
    // handler and descriptors that thread uses are still alive then.
    std::future<int> m_result;
};

TEST(ExtensionHost, HandsEachMessageToTheHandlerAsTheRequestsItemAndWritesTheReturnedItems)
{
    Host host(Handler::Answer::echo);
    host.send(nativeFrame(R"({"type":"ping","n":1})"));
    host.send(nativeFrame(R"([1,"two"])"));
    // Each message comes back as an array of one item, under the item's "message" key. Object keys
    // are written in sorted order, so n precedes type although it was sent after it.
    EXPECT_EQ(host.answer(), R"([{"message":{"n":1,"type":"ping"}}])");
    EXPECT_EQ(host.answer(), R"([{"message":[1,"two"]}])");
    host.endInput();
    EXPECT_EQ(host.result(), 0);
}

TEST(ExtensionHost, ReadsOnWhileTheHandlerHoldsItsRequestsAndAnswersEachOnceWhenCompleted)
{
    Host host(Handler::Answer::hold);
    host.send(nativeFrame(R"({"n":1})"));
    host.send(nativeFrame(R"({"n":2})"));
    host.send(nativeFrame("{"));
    // the bad frame behind two unanswered requests is answered first: nothing waited for them
    EXPECT_EQ(host.answer(), R"({"error":"message is not JSON"})");
    // Frames are taken in order, so the error answer to the third shows that the first two have
    // already reached the handler.
    ASSERT_EQ(host.handler().held().size(), 2u);

    const auto held = host.handler().held();
    // The later request is completed first, and from a foreign thread: answers follow the order of
    // completion, not of arrival.
    std::thread([context = held[1]] { context->completeRequestReturningItems({}, nullptr); }).join();
    EXPECT_EQ(host.answer(), "[]");
    std::vector<bool> expired;
    ExtensionItem item;
    item.userInfo["message"] = "late";
    held[0]->completeRequestReturningItems({ item }, [&](bool wasExpired) { expired.push_back(wasExpired); });
    // A second completion of the same request writes no frame and reports true for expired, hence
    // false then true below and silence on the pipe.
    held[0]->completeRequestReturningItems({}, [&](bool wasExpired) { expired.push_back(wasExpired); });
    EXPECT_EQ(host.answer(), R"([{"message":"late"}])");
    EXPECT_EQ(expired, (std::vector<bool> { false, true }));
    EXPECT_EQ(host.answer(200ms), std::nullopt);

    host.send(nativeFrame(R"({"n":3})"));
    host.endInput();
    // the third request is still held: the end of the input ends the loop all the same
    ASSERT_EQ(host.result(), 0);
    host.handler().held().at(2)->completeRequestReturningItems({}, nullptr);
    EXPECT_EQ(host.answer(200ms), std::nullopt);
}

TEST(ExtensionHost, EndsWithAFailureWhenItsAnswersCannotBeWritten)
{
    // the reader of the answers went away: the write fails instead of killing the process
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    {
        Host host(Handler::Answer::echo);
        // Must come before the request is sent, so that the echoed answer meets a pipe without a
        // reader.
        host.closeOutput();
        host.send(nativeFrame(R"({"n":1})"));
        EXPECT_EQ(host.result(), 1);
    }
    // Restored only after the inner scope has ended the host and its thread, so no write of the
    // loop can meet the old handler.
    std::signal(SIGPIPE, previous);
}

} // namespace
