// The error record as a host sees it on its standard output: whole, in order with the host's
// own buffered output, kept when the host exits abruptly, and harmless when it cannot be written.
#include "data/analysis_cases.h"
#include "data/test_util.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace torvex_test;

namespace {

const char kRecord[] = " (SUBR. EIGRS) INVALID ARGUMENT.           1           1           1          10\n";

int call_one_variable() {
    HostCall h(analysis_case("one variable"));
    h.run();
    return h.status();
}

// Run body in a child whose standard output goes to a file (fully buffered by stdio);
// returns the file's contents and the child's exit status.
std::string in_child(const std::function<int()>& body, int* exit_status) {
    char path[] = "/tmp/torvex-record-XXXXXX";
    const int fd = ::mkstemp(path);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 1);
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        ::_exit(body());
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    *exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::string text;
    char buf[512];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    ::unlink(path);
    return text;
}

TEST(ErrorRecord, InOrderWithTheHostsOwnOutput) {
    int rc = -1;
    const std::string out = in_child(
        [] {
            std::printf("host line before\n");
            const int status = call_one_variable();
            std::printf("host line after, status %d\n", status);
            std::fflush(stdout);
            return 0;
        },
        &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, std::string("host line before\n") + kRecord + "host line after, status 2\n");
}

TEST(ErrorRecord, KeptWhenTheHostExitsAbruptly) {
    int rc = -1;
    const std::string out = in_child([] { return call_one_variable() == 2 ? 7 : 1; }, &rc);  // _exit: no flush
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(out, kRecord);
    EXPECT_EQ(std::string(kRecord).size(), 81u);
}

TEST(ErrorRecord, AClosedPipeDoesNotHarmTheHost) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);  // nobody reads: the write fails with EPIPE and raises SIGPIPE
        ::dup2(fds[1], 1);
        errno = 1234;
        const int status = call_one_variable();
        const bool errno_kept = errno == 1234;
        sigset_t pending;
        sigpending(&pending);
        const bool none_pending = sigismember(&pending, SIGPIPE) == 0;
        ::_exit(status == 2 && errno_kept && none_pending ? 0 : 1);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(ErrorRecord, NoStandardOutputAtAll) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(1);
        ::_exit(call_one_variable() == 2 ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
