#pragma once
// Makes one system call fail from now on, in this process and in every process started from it, as a
// system that lacks what the call does would: a seccomp filter, which needs no privilege and outlives exec.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>

namespace lumo::test {

#if defined(__x86_64__)
inline constexpr unsigned int OWN_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned int OWN_ARCH = AUDIT_ARCH_AARCH64;
#endif

// The call numbered `number` (SYS_...) fails with `error`; false when the filter could not be put in place.
inline bool refuse_system_call(unsigned int number, unsigned int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OWN_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace lumo::test
