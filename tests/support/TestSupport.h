// Helpers shared by the tests: a private temporary directory per test, whole
// files as byte strings, free loopback ports and child processes with pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Whole-file helpers; readFile fails the current test when the file is missing,
// readFileIfAny gives "" for it.
std::string readFile(const std::string& path);
std::string readFileIfAny(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Bytes from a list of values 0..255, for exact fixtures: bytes({0x0E, 0, 0, 0, 0}).
std::string bytes(std::initializer_list<int> values);
// Two-digit lowercase hex of every byte, space separated, for readable failures.
std::string hex(const std::string& data);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, read
// back, closed).
int freeLoopbackPort();

// The test process's environment, by variable name.
std::map<std::string, std::string> environment();
// A waitpid status as the exit status, or 128 + the signal that ended it.
int exitStatus(int waitStatus);

// A child process with its standard input and output on pipes. Standard error
// goes to the test's own standard error unless captured; passed on once the
// child has ended, and an undefined-behaviour report in it (which the
// sanitizer prints there whatever its log_path says) fails the test.
class Process {
public:
    struct Options {
        std::string cwd;                           // empty: the test's own
        std::map<std::string, std::string> env;    // added to (or replacing) the environment
        bool captureStderr = false;                // stderr joins stdout's pipe
    };

    Process(const std::vector<std::string>& argv, const Options& options);
    explicit Process(const std::vector<std::string>& argv) : Process(argv, Options()) {}
    ~Process();  // kills the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& data);
    void closeStdin();
    // Reads until `needle` has appeared in everything read so far, or the time
    // is up; returns everything read so far.
    std::string readUntil(const std::string& needle, std::chrono::milliseconds timeout);
    // Reads until end of output or the time is up; returns everything read so far.
    std::string readAll(std::chrono::milliseconds timeout);
    // Waits for the exit; returns the exit status, 128 + signal, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout);
    void kill(int signal);
    const std::string& output() const { return output_; }

private:
    bool readSome(std::chrono::milliseconds timeout);
    // Passes on what the ended child wrote to its standard error, once.
    void passOnErrors();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;  // the child's standard error, a file unlinked at once
    bool outEnded_ = false;
    int status_ = -1;
    bool reaped_ = false;
    std::string output_;
};

// Where the build put the test helper programs and the client program.
std::string testBinDir();
std::string programPath();
std::string sourceDir();

// Whether a program's standard error holds an undefined-behaviour sanitizer
// report. That sanitizer writes its reports there even when its options name
// a log file, and a fatal one ends the program with the status a normal exit
// may have, so its text is the only sign.
bool holdsUndefinedBehaviourReport(const std::string& errors);

}  // namespace testsupport
