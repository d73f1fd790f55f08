#pragma once

#include "platform/posix/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>

// An exclusive lock on a file in the user's runtime folder ($XDG_RUNTIME_DIR), held while the object
// lives: one holder per user's audio session, also where no session bus can tell two processes apart.
// The kernel lets go of it when the holder ends, however it ends.
namespace platform::instance {

class RuntimeLock final {
public:
    enum class State {
        Held, // this object holds the lock
        HeldElsewhere, // another process holds it
        Unavailable, // no runtime folder, or its file could not be opened
    };

    // Takes the lock on `name` in the runtime folder at once, without waiting.
    explicit RuntimeLock(const std::string& name);
    // The same in a folder of the caller's choice.
    RuntimeLock(const std::filesystem::path& folder, const std::string& name);

    State state() const { return m_state; }

    // $XDG_RUNTIME_DIR when it names an absolute path.
    static std::optional<std::filesystem::path> runtimeFolder();

private:
    posix::FileDescriptor m_file { -1 };
    State m_state = State::Unavailable;
};

} // namespace platform::instance
