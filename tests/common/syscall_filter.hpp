// Kernel system-call filters that tests install in a child process (and so in the program
// it then runs) to see what the program does to files without trusting its code: an open
// of a chosen kind ends the process, or every read of a descriptor above the standard ones
// fails. Only system calls are made, so a forked child may install them before exec.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace fiveword_test {

// The filters know the system calls of x86-64 only; a test that needs one is skipped on
// another architecture, where the emulator makes the calls anyway.
#if defined(__x86_64__)
inline constexpr bool SYSCALL_FILTERS = true;

namespace filter_detail {

constexpr std::uint32_t ARCH = offsetof(seccomp_data, arch);
constexpr std::uint32_t NR = offsetof(seccomp_data, nr);

// The low 32 bits of a system-call argument (x86-64 is little-endian).
constexpr std::uint32_t arg(int index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * index);
}

inline bool install(const sock_filter* program, std::size_t length) {
    const sock_fprog fprog{static_cast<unsigned short>(length), const_cast<sock_filter*>(program)};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &fprog) == 0;
}

} // namespace filter_detail

// From now on, any open whose flags, masked, differ from value kills the process (SIGSYS),
// as do creat and openat2 (whose flags a filter cannot see).
inline bool forbid_opening_unless(std::uint32_t mask, std::uint32_t value) {
    using namespace filter_detail;
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARCH),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NR),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_creat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        // open: the flags are argument 1.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg(1)),
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        // openat: the flags are argument 2.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg(2)),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    return install(program, sizeof program / sizeof program[0]);
}

// Opening for reading goes on; opening for writing kills the process.
inline bool forbid_opening_for_writing() {
    return forbid_opening_unless(O_ACCMODE, O_RDONLY);
}

// Only descriptors of names (O_PATH), which neither read nor write nor open a device,
// may be made; any other open kills the process.
inline bool forbid_opening_but_names() {
    return forbid_opening_unless(O_PATH, O_PATH);
}

namespace filter_detail {

// From now on, the system call nr on a descriptor above the standard ones (its first
// argument) meets the action; on the standard descriptors it goes on.
inline bool on_files(long nr, std::uint32_t action) {
    const sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARCH),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NR),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg(0)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, action),
    };
    return install(program, sizeof program / sizeof program[0]);
}

} // namespace filter_detail

// From now on, every read of a descriptor above 2 fails with EIO, as a read of a file on
// a failing disk does; reads of the standard descriptors go on.
inline bool fail_reads_of_files() {
    return filter_detail::on_files(__NR_read, SECCOMP_RET_ERRNO | EIO);
}

// Every write at an offset to a descriptor above 2 fails as on a full disk (ENOSPC).
inline bool fail_writes_of_files() {
    return filter_detail::on_files(__NR_pwrite64, SECCOMP_RET_ERRNO | ENOSPC);
}

// Reading a descriptor above 2, or writing it at an offset, kills the process (SIGSYS):
// the witness that a file opened is never read or written.
inline bool forbid_using_files() {
    return filter_detail::on_files(__NR_read, SECCOMP_RET_KILL_PROCESS) &&
           filter_detail::on_files(__NR_pwrite64, SECCOMP_RET_KILL_PROCESS) &&
           filter_detail::on_files(__NR_write, SECCOMP_RET_KILL_PROCESS);
}

#else
inline constexpr bool SYSCALL_FILTERS = false;

// No filter is installed here, as each of them says.
inline bool forbid_opening_for_writing() {
    return false;
}
inline bool forbid_opening_but_names() {
    return false;
}
inline bool fail_reads_of_files() {
    return false;
}
inline bool fail_writes_of_files() {
    return false;
}
inline bool forbid_using_files() {
    return false;
}
#endif

} // namespace fiveword_test
