#pragma once

#include <functional>
#include <string_view>

// The permission to capture other applications' sound, read and requested through the system's
// privacy framework. Without the framework or its functions the answer is simply unknown.
namespace AudioPermission {

enum class Status { granted, denied, unknown };

// "granted", "denied" or "unknown".
std::string_view name(Status status);

// Asked anew on every call, never cached.
Status status();

// Asks for the permission; the completion runs on the main queue with the answer, or at once on
// the calling thread (with false) when the framework cannot be asked.
void request(std::function<void(bool granted)> completion);

} // namespace AudioPermission
