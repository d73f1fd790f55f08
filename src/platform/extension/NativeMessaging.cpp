/*
 * Turns a byte stream into length-prefixed JSON messages and back. The reader takes a header, then
 * a payload, and checks size, depth and syntax in that order, so a later step sees just what the
 * earlier ones let through. A frame refused by one of these checks has still been consumed whole,
 * which leaves the descriptor at the next header. The writer's threads share one open flag under
 * its mutex, and once that flag is false it stays false.
 */
#include "platform/extension/NativeMessaging.h"

#include "platform/extension/JsonDepth.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::extension {

NativeMessageReader::NativeMessageReader(int fd)
    : m_fd(fd)
{
}

// A pipe may hand over fewer bytes than asked for, so the loop goes on until the buffer is full. A
// size of 0 completes without a read.
NativeMessageReader::Read NativeMessageReader::readExactly(char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(m_fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Read::failed;
        if (got == 0)
            return Read::ended;
        done += static_cast<std::size_t>(got);
    }
    return Read::complete;
}

NativeMessageReader::Read NativeMessageReader::skip(std::uint64_t size)
{
    // Reading in pieces keeps the memory use independent of the announced length: 150000 bytes go
    // as 65536, 65536 and 18928.
    std::array<char, 64 * 1024> sink;
    while (size > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(size, sink.size()));
        if (const Read read = readExactly(sink.data(), part); read != Read::complete)
            return read;
        size -= part;
    }
    return Read::complete;
}

NativeMessageReader::Frame NativeMessageReader::next()
{
    std::array<char, sizeof(std::uint32_t)> header;
    std::size_t headerRead = 0;
    // an input that ends before the first byte of a frame ends cleanly; one that ends later cut it short
    while (headerRead < header.size()) {
        const ssize_t got = ::read(m_fd, header.data() + headerRead, header.size() - headerRead);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return { Outcome::end, {} };
        if (got == 0)
            return { headerRead == 0 ? Outcome::end : Outcome::truncated, {} };
        headerRead += static_cast<std::size_t>(got);
    }
    std::uint32_t length = 0;
    // Copied rather than cast, since a char array need not be aligned for a 32-bit integer. The
    // bytes 05 00 00 00 give 5 on a little-endian machine.
    std::memcpy(&length, header.data(), sizeof(length));

    if (length > kMaxMessageBytes) {
        const Read skipped = skip(length);
        if (skipped == Read::failed)
            return { Outcome::end, {} };
        return { skipped == Read::complete ? Outcome::tooLarge : Outcome::truncated, {} };
    }
    std::string payload(length, '\0');
    // An end before the first payload byte is a truncation too, because the header has already
    // promised the bytes.
    if (const Read read = readExactly(payload.data(), payload.size()); read != Read::complete)
        return { read == Read::ended ? Outcome::truncated : Outcome::end, {} };
    if (nestsDeeperThan(payload, kMaxDepth))
        return { Outcome::tooDeep, {} };
    // the parser rejects invalid UTF-8 as it rejects bad JSON
    nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    // Exceptions are turned off in the parse call, so a syntax error shows up as a discarded
    // value. An empty payload ends here as well.
    if (message.is_discarded())
        return { Outcome::notJson, {} };
    return { Outcome::message, std::move(message) };
}

NativeMessageWriter::NativeMessageWriter(int fd)
    : m_fd(fd)
{
}

bool NativeMessageWriter::write(const nlohmann::json& message)
{
    // Invalid UTF-8 in a string becomes U+FFFD here; the default error handler would throw
    // instead.
    const std::string payload = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(sizeof(length), '\0');
    std::memcpy(frame.data(), &length, sizeof(length));
    frame += payload;

    std::lock_guard lock(m_mutex);
    std::size_t done = 0;
    // The lock is held over the whole loop: after a partial write, another thread's bytes could
    // otherwise land in the middle of this frame.
    while (m_open && done < frame.size()) {
        const ssize_t written = ::write(m_fd, frame.data() + done, frame.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A partly written frame cannot be taken back, and the other side would read whatever
        // follows as the rest of it, so one failure ends all writing.
        if (written <= 0)
            m_open = false;
        else
            done += static_cast<std::size_t>(written);
    }
    return m_open;
}

bool NativeMessageWriter::isOpen()
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void NativeMessageWriter::close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
}

} // namespace platform::extension
