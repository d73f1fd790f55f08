#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform::extension {

// The browsers' native-messaging framing: a 4-byte length in the machine's byte order, then that
// many bytes of UTF-8 JSON.
class NativeMessageReader {
public:
    // Larger messages are skipped unread: the length comes from the other side and is not trusted.
    static constexpr std::uint32_t kMaxMessageBytes = 1024 * 1024;
    // Deeper documents are refused before they are parsed: copying or printing one recurses per level.
    static constexpr std::size_t kMaxDepth = 512;

    enum class Outcome {
        message, // a JSON document
        tooLarge, // longer than kMaxMessageBytes; skipped
        notJson, // not UTF-8 JSON
        tooDeep, // arrays and objects nested deeper than kMaxDepth
        truncated, // the input ended inside a frame
        end, // the input ended between frames, or cannot be read
    };
    struct Frame {
        Outcome outcome = Outcome::end;
        nlohmann::json message;
    };

    // Reads the descriptor, which stays the caller's.
    explicit NativeMessageReader(int fd);

    // Blocks until the next frame is complete or the input ends.
    Frame next();

private:
    enum class Read { complete, ended, failed };
    Read readExactly(char* buffer, std::size_t size);
    Read skip(std::uint64_t size);

    int m_fd;
};

// Writes framed messages from any thread, each frame whole. After close() or a failed write,
// nothing more is written.
class NativeMessageWriter {
public:
    // Writes the descriptor, which stays the caller's.
    explicit NativeMessageWriter(int fd);

    bool write(const nlohmann::json& message);
    bool isOpen();
    void close();

private:
    std::mutex m_mutex;
    int m_fd;
    bool m_open = true;
};

} // namespace platform::extension
