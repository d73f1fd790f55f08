#include "platform/posix/FileDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::posix::FileDescriptor;

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// The two ends of a pipe, the reading end held here and the writing end given to a FileDescriptor.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() { ::close(ends[0]); }
    // The reader sees the end of the stream only once every writing end is closed.
    bool writerClosed() const
    {
        char byte = 0;
        return ::read(ends[0], &byte, 1) == 0;
    }
    int ends[2] = { -1, -1 };
};

TEST(FileDescriptor, ClosesOnceWhenItGoes)
{
    Pipe pipe;
    const int writer = pipe.ends[1];
    {
        const FileDescriptor fd(writer);
        EXPECT_TRUE(fd.valid());
        EXPECT_EQ(fd.get(), writer);
    }
    EXPECT_FALSE(isOpen(writer));
    EXPECT_TRUE(pipe.writerClosed());
}

TEST(FileDescriptor, AMoveHandsOverTheDescriptor)
{
    Pipe pipe;
    FileDescriptor first(pipe.ends[1]);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), pipe.ends[1]);

    FileDescriptor third(-1);
    third = std::move(second);
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(isOpen(pipe.ends[1]));
    EXPECT_TRUE(third.close());
    EXPECT_FALSE(isOpen(pipe.ends[1]));
    EXPECT_TRUE(pipe.writerClosed());
}

TEST(FileDescriptor, CloseReportsAFailureAndLeavesNothingOpen)
{
    FileDescriptor none(-1);
    EXPECT_FALSE(none.valid());
    EXPECT_TRUE(none.close());

    // a number that names no open file: close(2) fails, and the object no longer holds it
    FileDescriptor stale(1'000'000);
    EXPECT_FALSE(stale.close());
    EXPECT_FALSE(stale.valid());
    EXPECT_TRUE(stale.close());
}

} // namespace
