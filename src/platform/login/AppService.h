#pragma once

#include "platform/Installed.h"

#include <memory>

// Opening the program when the user logs in: the one login item of the program, registered and
// unregistered on the user's request.
namespace platform::login {

enum class Status {
    notRegistered = 0,
    enabled = 1,
    requiresApproval = 2,
    notFound = 3,
};

class AppService {
public:
    virtual ~AppService() = default;

    virtual Status status() const = 0;
    // False when the item could not be registered; the status then tells what is in place.
    virtual bool registerService() = 0;
    // False when the item could not be removed.
    virtual bool unregisterService() = 0;
};

// The login item of the running program. The program's own is in use until something is installed.
std::shared_ptr<AppService> mainAppService();
// Installs a login item (nullptr: the program's own again) and returns the one installed before.
std::shared_ptr<AppService> install(std::shared_ptr<AppService> service);
using ScopedAppService = ScopedInstall<&install>;

} // namespace platform::login
