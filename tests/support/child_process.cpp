/*
 * Runs a program as a child process and talks to it line by line over two pipes. The constructor
 * starts it and leaves the parent with the write end of the child's input and the read end of its
 * output. Output gathers in pending_ until a line end arrives, so ReadLine can answer from an
 * earlier read without touching the pipe. The destructor closes the input before it waits, which
 * lets a child that reads to end of file finish.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    // A child that died must fail the test that talks to it, not end the
    // whole test program silently when the next line goes to its pipe.
    static const bool kPipeSignalIgnored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)kPipeSignalIgnored;
    int input[2];
    int output[2];
    // Close-on-exec keeps the parent's pipe ends out of the new program. A child holding the write
    // end of its own input would never see end of file.
    if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program);
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not change from here until execv.
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child's own output dies with its reader, as usual.
        signal(SIGPIPE, SIG_DFL);
        // dup2 clears close-on-exec on the copies, so only these two pass on.
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and the buffered output
        // copied from the parent; Wait then returns 127.
        _exit(127);
    }
    // If the parent kept the child's output end open, reading would never report end of file.
    close(input[0]);
    close(output[1]);
    to_child_ = input[1];
    from_child_ = output[0];
}

ChildProcess::~ChildProcess() {
    CloseInput();
    Wait();
    if (from_child_ >= 0) close(from_child_);
}

std::string ChildProcess::ReadLine(int timeoutMs) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd pfd{from_child_, POLLIN, 0};
        // The timeout starts afresh on each pass, so a line that arrives in pieces may take longer
        // in all.
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[256];
        const ssize_t n = read(from_child_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

std::string ChildProcess::ReadLineUntil(const std::string& want, int timeoutMs) {
    std::string line;
    do {
        line = ReadLine(timeoutMs);
    } while (!line.empty() && line != want);
    return line;
}

bool ChildProcess::WriteLine(const std::string& line) {
    if (to_child_ < 0) return false;
    const std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(to_child_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, writing to a child that has gone fails here instead of ending the
        // test program.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::Kill(int signal) {
    // After Wait pid_ is -1, and kill would take that as every process it may signal.
    if (pid_ > 0) kill(pid_, signal);
}

void ChildProcess::CloseInput() {
    if (to_child_ >= 0) {
        close(to_child_);
        to_child_ = -1;
    }
}

int ChildProcess::Wait() {
    // A second call, such as the destructor's after a test's own Wait, returns the stored code.
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return exit_code_;
        }
    }
    pid_ = -1;
    // A child ended by a signal has no exit code and gives -1.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_code_;
}

std::unique_ptr<ChildProcess> StartHelper(const std::string& program, const std::string& filter) {
    return std::make_unique<ChildProcess>(
        program, std::vector<std::string>{"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
}

std::unique_ptr<ChildProcess> StartHelperTest(const std::string& program, const std::string& filter,
                                              const std::string& ready) {
    auto child = StartHelper(program, filter);
    // A missing ready line fails the test but does not stop it; the caller still gets the child.
    EXPECT_EQ(child->ReadLineUntil(ready, 60000), ready);
    return child;
}

}  // namespace testsupport
