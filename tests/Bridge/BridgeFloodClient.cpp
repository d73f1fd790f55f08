// Many WebSocket clients of the bridge in a process of its own, so that their sockets count against
// this process's open files, not the bridge's. Arguments: port, origin, count, mode.
//   hold   opens `count` connections and upgrades each, prints "upgraded U of N", then keeps them open
//          until its standard input ends
//   churn  opens, upgrades and closes `count` connections, at most 32 open at a time, prints
//          "upgraded U of N" and ends
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/OpenFileLimit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::posix::FileDescriptor;

FileDescriptor connectTo(std::uint16_t port)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return socket;
    // a bridge that never answers must not hold the client forever
    const timeval timeout { .tv_sec = 5, .tv_usec = 0 };
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return FileDescriptor(-1);
    return socket;
}

// Sends the upgrade request and reads the answer's head; whether the bridge switched protocols.
bool upgrade(const FileDescriptor& socket, std::uint16_t port, const std::string& origin)
{
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nOrigin: "
        + origin + "\r\n\r\n";
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string head;
    char buffer[512];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head.starts_with("HTTP/1.1 101");
}

int parse(std::string_view text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    // the test may have lowered its own limit, which this process inherits
    platform::posix::raiseOpenFileLimit();
    const auto port = static_cast<std::uint16_t>(parse(argv[1]));
    const std::string origin = argv[2];
    const int count = parse(argv[3]);
    const std::string_view mode = argv[4];
    const bool churn = mode == "churn";

    int upgraded = 0;
    std::vector<FileDescriptor> open;
    for (int i = 0; i < count; ++i) {
        FileDescriptor socket = connectTo(port);
        if (socket.valid() && upgrade(socket, port, origin))
            ++upgraded;
        open.push_back(std::move(socket));
        if (churn && open.size() >= 32)
            open.clear();
    }
    std::printf("upgraded %d of %d\n", upgraded, count);
    std::fflush(stdout);
    if (mode == "hold") {
        char sink[64];
        while (::read(STDIN_FILENO, sink, sizeof sink) > 0) { }
    }
    return 0;
}
