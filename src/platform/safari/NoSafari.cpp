/*
 * Answers each request with the same error, posted to the main queue so that the completion does
 * not run inside the request.
 */
#include "platform/safari/NoSafari.h"

#include "platform/dispatch/MainQueue.h"

namespace platform::safari {

const char* const NoSafari::unavailable = "Safari is not available on this system";

void NoSafari::getStateOfExtension(const std::string&, StateCompletion completion)
{
    // The completion moves into the task, which may outlive this call.
    dispatch::MainQueue::async(
        [completion = std::move(completion)] { completion(std::nullopt, Error { unavailable }); });
}

void NoSafari::showPreferencesForExtension(const std::string&, Completion completion)
{
    dispatch::MainQueue::async([completion = std::move(completion)] { completion(Error { unavailable }); });
}

} // namespace platform::safari
