#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace testsupport {

// Makes every later getrandom() of the calling thread fail with EPERM, for good, as a kernel without
// entropy would: call it only in a child process, such as a death test's. False when refused.
inline bool refuseRandomNumbers()
{
    constexpr auto op = [](unsigned code) { return static_cast<std::uint16_t>(code); };
    sock_filter filter[] = {
        { op(BPF_LD | BPF_W | BPF_ABS), 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr)) },
        { op(BPF_JMP | BPF_JEQ | BPF_K), 0, 1, static_cast<std::uint32_t>(SYS_getrandom) },
        { op(BPF_RET | BPF_K), 0, 0, SECCOMP_RET_ERRNO | EPERM },
        { op(BPF_RET | BPF_K), 0, 0, SECCOMP_RET_ALLOW },
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace testsupport
