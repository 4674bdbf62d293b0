#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// $TMPDIR, or /tmp where it is unset.
std::string tempRoot() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// The whole file into *out; false when it cannot be opened.
bool readInto(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = tempRoot() + "/tarnwick-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
    // FTW_PHYS removes symbolic links themselves instead of following them out of the tree.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string readFile(const std::string& path) {
    std::string bytes;
    if (!readInto(path, &bytes))
        ADD_FAILURE() << "cannot read " << path;
    return bytes;
}

std::string readFileIfAny(const std::string& path) {
    std::string bytes;
    readInto(path, &bytes);
    return bytes;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream in a failed state as well, so this one check covers both
    // cases.
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v & 0xFF));
    return s;
}

std::string hex(const std::string& data) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < data.size(); ++i) {
        // Without the cast a negative char would be sign-extended: 0xFE would print as fffffffe
        // instead of fe.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(data[i]));
        if (i) s.push_back(' ');
        s += b;
    }
    return s;
}

int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    // Stays -1 when bind or getsockname fails.
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    return env;
}

int exitStatus(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

Process::Process(const std::vector<std::string>& argv, const Options& options) {
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::map<std::string, std::string> envMap = environment();
    for (const auto& [k, v] : options.env) envMap[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : envMap) envStrings.push_back(k + "=" + v);

    if (!options.captureStderr) {
        std::string pattern = tempRoot() + "/tarnwick-err-XXXXXX";
        err_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (err_ < 0)
            throw std::runtime_error("mkostemp failed");
        unlink(pattern.c_str());
    }

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(options.captureStderr ? outPipe[1] : err_, 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
}

Process::~Process() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    passOnErrors();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

void Process::passOnErrors() {
    if (err_ < 0)
        return;
    std::string errors;
    char buf[4096];
    ssize_t n;
    while ((n = pread(err_, buf, sizeof buf, off_t(errors.size()))) > 0)
        errors.append(buf, size_t(n));
    close(err_);
    err_ = -1;
    std::fwrite(errors.data(), 1, errors.size(), stderr);
    if (holdsUndefinedBehaviourReport(errors))
        ADD_FAILURE() << "sanitizer report from a started program:\n" << errors;
}

bool holdsUndefinedBehaviourReport(const std::string& errors) {
    return errors.find(": runtime error: ") != std::string::npos;
}

void Process::write(const std::string& data) {
    size_t done = 0;
    // A pipe may accept only part of the data, so the loop continues from the first byte not yet
    // written.
    while (done < data.size()) {
        ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "write to child failed: " << std::strerror(errno);
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void Process::closeStdin() {
    if (in_ >= 0) close(in_);
    // With -1 a second call and the destructor leave the descriptor alone; its number may belong
    // to another file by then.
    in_ = -1;
}

// Appends at most 4096 bytes and returns true, or returns false on time-out, error or end of
// output. Only a read without data sets outEnded_; after a time-out the caller can try again.
bool Process::readSome(std::chrono::milliseconds timeout) {
    if (outEnded_) return false;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(timeout.count()));
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
        outEnded_ = true;
        return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
}

// The result can run past the needle, and after a time-out it lacks the needle, so the caller has
// to check.
std::string Process::readUntil(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(needle) == std::string::npos && !outEnded_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll takes a negative time as "wait without limit", so the loop must end before passing
        // one on.
        if (left.count() <= 0) break;
        readSome(left);
    }
    return output_;
}

std::string Process::readAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!outEnded_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        readSome(left);
    }
    return output_;
}

int Process::wait(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = exitStatus(st);
            passOnErrors();
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // Keep draining output so a chatty child never blocks on a full pipe.
        if (!readSome(std::chrono::milliseconds(10))) usleep(5000);
    }
}

void Process::kill(int signal) {
    // A reaped pid may already belong to another process, so no signal is sent then.
    if (!reaped_ && pid_ > 0) ::kill(pid_, signal);
}

std::string testBinDir() { return TARNWICK_TEST_BIN_DIR; }
std::string programPath() { return TARNWICK_PROGRAM; }
std::string sourceDir() { return TARNWICK_SOURCE_DIR; }

}  // namespace testsupport
