#pragma once
// A helper program started in a process of its own (fork, then exec), with
// pipes to its standard input and output. Tests between processes need exec:
// a plain fork shares the parent's open file descriptions, and with them
// its byte-range locks.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts program with args (argv[1..]).
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    // Closes the child's input and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of the child's output without its line end; empty when the
    // output ended or nothing came within timeoutMs.
    std::string ReadLine(int timeoutMs = 30000);
    // Reads lines until one is want and returns it; empty when the output
    // ended or a line did not come within timeoutMs first.
    std::string ReadLineUntil(const std::string& want, int timeoutMs = 30000);
    // Sends the line and a line end to the child's input; false when the
    // child no longer reads it.
    bool WriteLine(const std::string& line);
    // The child reads end of file from now on.
    void CloseInput();
    // Sends the signal to the child (SIGKILL: it dies on the spot, with no
    // chance to clean up).
    void Kill(int signal);
    // Waits for the child to end; its exit code, or -1 when it did not exit
    // normally.
    int Wait();
    // The child's process id (-1 once it has been waited for).
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
    int exit_code_ = -1;
};

// Starts program (a test program) running its disabled test `filter` as a
// helper process.
std::unique_ptr<ChildProcess> StartHelper(const std::string& program, const std::string& filter);

// StartHelper, then waits until the helper prints the line `ready`.
std::unique_ptr<ChildProcess> StartHelperTest(const std::string& program, const std::string& filter,
                                              const std::string& ready);

}  // namespace testsupport
