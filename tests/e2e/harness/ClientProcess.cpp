/*
 * Runs a program as a child process in a temporary directory, feeds its standard input through a
 * pipe and reads its output back from files. The constructor prepares the directory, start()
 * forks, and the output readers reread the current run's files on each call. The run number picks
 * the file names, so it ties start(), the readers and the report check together. Only running()
 * reaps the child; it stores the exit status that wait() and quit() return.
 */
#include "tests/e2e/harness/ClientProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/e2e/ProgramOutput.h"
#include "tests/e2e/harness/Wire.h"

namespace harness {

namespace {

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

}  // namespace

// An unset and an empty variable are treated alike, so no stray colon leads the result. A variable
// holding "a=1" with more "b=2" gives "a=1:b=2".
std::string withOptions(const char* name, const std::string& more) {
    const char* old = std::getenv(name);
    return old && *old ? std::string(old) + ":" + more : more;
}

// dir_ is computed from home_, so home_ must stay declared before it in the class: members are
// initialised in declaration order.
ClientProcess::ClientProcess(const ClientOptions& options)
    : home_(std::make_unique<testsupport::TempDir>()),
      logs_(std::make_unique<testsupport::TempDir>()),
      dir_(resolved(home_->path())),
      env_(options.env),
      program_(options.program.empty() ? testsupport::programPath() : options.program) {
    initSpecialTags();
    peerPort_ = testsupport::freeLoopbackPort();
    controllerPort_ = testsupport::freeLoopbackPort();
    {
        Preferences prefs(dir_.c_str());
        prefs.load();
        prefs.setPort(peerPort_);
        prefs.adminDoorPort = controllerPort_;
        prefs.setUserName(options.name.c_str());
        prefs.autoConnect = options.autoConnect ? 1 : 0;
        if (!options.adminName.empty())
            prefs.setAdminLogin(options.adminName.c_str(), options.adminPassword.c_str());
        // Runs after the settings above, so it can override them; peerPort() and controllerPort()
        // keep reporting the ports chosen here.
        if (options.prefs)
            options.prefs(prefs);
        EXPECT_TRUE(prefs.save());
    }
    if (!options.servers.empty()) {
        // After the leading byte and the count, each server takes an id, a port and a zero u32.
        // The entries share one loopback id, so only the port tells them apart.
        std::string met = "\x0E" + wire::u32(uint32_t(options.servers.size()));
        for (int port : options.servers)
            met += wire::u32(wire::loopbackId(1)) + wire::u16(unsigned(port)) + wire::u32(0);
        testsupport::writeFile(file("server.met"), met);
    }
    if (!options.sharedDirs.empty()) {
        std::string share;
        for (const std::string& d : options.sharedDirs)
            share += wire::str(d);
        testsupport::writeFile(file("share.dat"), share);
    }
}

// The kill comes before the report check because that check leaves out the standard error of a run
// still going.
ClientProcess::~ClientProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait(30s);
    }
    if (in_ >= 0)
        ::close(in_);
    checkSanitizerReports();
}

void ClientProcess::start(const std::vector<std::string>& args) {
    if (running()) {
        ADD_FAILURE() << "the program is still running";
        return;
    }
    // A program that ended without quit() or closeInput() leaves the old write end open.
    if (in_ >= 0)
        ::close(in_);
    run_++;
    const std::string reports = logs_->path() + "/sanitizer-" + std::to_string(run_);

    std::map<std::string, std::string> env = testsupport::environment();
    env["ASAN_OPTIONS"] = withOptions("ASAN_OPTIONS", "log_path=" + reports);
    env["UBSAN_OPTIONS"] = withOptions("UBSAN_OPTIONS", "print_stacktrace=1:log_path=" + reports);
    env["TSAN_OPTIONS"] = withOptions("TSAN_OPTIONS", "log_path=" + reports);
    // These entries go in last and replace whole values: an ASAN_OPTIONS given here drops the
    // log_path set above.
    for (const auto& [k, v] : env_)
        env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());

    int inPipe[2];
    // Close-on-exec keeps the child from inheriting the write end. Holding it, the program would
    // never see end of input after closeInput(). The dup2 copies below do not carry the flag, so
    // descriptors 0 to 2 survive execve.
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const int out =
        ::open(runFile(run_, ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        ::open(runFile(run_, ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        // A failed chdir ends the child with 126, a failed execve with 127. _exit skips the exit
        // handlers and stdio flushing inherited from the test process.
        if (chdir(dir_.c_str()) != 0)
            _exit(126);
        std::vector<char*> cargs;
        for (auto& a : argv)
            cargs.push_back(a.data());
        cargs.push_back(nullptr);
        std::vector<char*> cenv;
        for (auto& e : envStrings)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        // No PATH search takes place, and after the chdir a relative program path is resolved
        // against the data directory.
        execve(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    ::close(inPipe[0]);
    ::close(out);
    ::close(err);
    in_ = inPipe[1];
    // A failed fork counts as already reaped, so running() is false and wait() returns -1 at once.
    reaped_ = pid_ < 0;
    status_ = -1;
}

std::string ClientProcess::runFile(int run, const char* suffix) const {
    return logs_->path() + "/run-" + std::to_string(run) + suffix;
}

// Never blocks. The kernel hands out a child's status once, so the first call after the exit
// stores it and later calls answer from reaped_.
bool ClientProcess::running() {
    if (reaped_)
        return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = testsupport::exitStatus(st);
        return false;
    }
    return true;
}

void ClientProcess::send(const std::string& line) {
    if (in_ < 0) {
        ADD_FAILURE() << "the program's input is closed";
        return;
    }
    const std::string data = line + "\n";
    // A pipe may accept only part of the line; the loop goes on from the first unwritten byte.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "cannot write to the program: " << std::strerror(errno);
            return;
        }
        done += size_t(n);
    }
}

void ClientProcess::closeInput() {
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

std::string ClientProcess::rawOutput() const {
    return testsupport::readFileIfAny(runFile(run_, ".out"));
}

std::string ClientProcess::output() const {
    return programoutput::withoutScanLines(rawOutput());
}

std::string ClientProcess::errors() const {
    return testsupport::readFileIfAny(runFile(run_, ".err"));
}

bool ClientProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout,
                            size_t from) const {
    return waitIn(text, timeout, from, false);
}

// `from` counts bytes of rawOutput() here. A value from mark() counts the filtered text and does
// not fit.
bool ClientProcess::waitForRaw(const std::string& text, std::chrono::milliseconds timeout,
                               size_t from) const {
    return waitIn(text, timeout, from, true);
}

bool ClientProcess::waitIn(const std::string& text, std::chrono::milliseconds timeout, size_t from,
                           bool raw) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The end is sampled before the output is read. In the opposite order, a program that
        // printed the text and exited between the two steps would be reported as never having
        // printed it.
        bool ended = reaped_;
        if (!ended) {
            // A peek without reaping, so that wait() still sees the status.
            siginfo_t info{};
            // With WNOHANG, waitid also returns 0 when the child is still running; si_pid then
            // stays 0, and the comparison tells the cases apart.
            ended = waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == pid_;
        }
        const std::string now = raw ? rawOutput() : output();
        if (now.size() >= from && now.find(text, from) != std::string::npos)
            return true;
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

int ClientProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

int ClientProcess::quit(std::chrono::milliseconds timeout) {
    if (in_ >= 0) {
        send("q");
        send("y");
    }
    closeInput();
    const int status = wait(timeout);
    // After the kill, the second wait reaps the child so that the check below covers this run's
    // standard error. The caller still gets -1.
    if (status == -1) {
        ADD_FAILURE() << "the program did not stop; output:\n" << rawOutput();
        kill(SIGKILL);
        wait(30s);
    }
    checkSanitizerReports();
    return status;
}

// Nothing is sent after reaping, when the kernel may have given the pid to another process.
void ClientProcess::kill(int signal) {
    if (running())
        ::kill(pid_, signal);
}

std::string ClientProcess::checkSanitizerReports() {
    std::string all;
    DIR* d = opendir(logs_->path().c_str());
    if (!d)
        return all;
    // Names are collected first because renaming entries during readdir could make the new names
    // turn up in the same pass.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind("sanitizer-", 0) == 0 && name.find(".seen") == std::string::npos)
            names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names) {
        const std::string path = logs_->path() + "/" + name;
        all += testsupport::readFileIfAny(path);
        ::rename(path.c_str(), (path + ".seen").c_str());
    }
    // The standard error of every run that has ended.
    const int ended = running() ? run_ - 1 : run_;
    // errorsChecked_ counts the runs already read. With run 3 still going and one run checked,
    // only run-2.err is read now; run 3 waits until its output is complete.
    for (; errorsChecked_ < ended; errorsChecked_++) {
        const std::string errors = testsupport::readFileIfAny(runFile(errorsChecked_ + 1, ".err"));
        if (testsupport::holdsUndefinedBehaviourReport(errors))
            all += errors;
    }
    if (!all.empty())
        ADD_FAILURE() << "sanitizer report from the program:\n" << all;
    return all;
}

// For "VmRSS:   1234 kB" the text after the six-character label goes to stol, which skips the
// blanks and stops at the unit, giving 1234.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Only an exact size ends the wait early; a larger file is polled until the time-out. Callers have
// to check the returned bytes, as a time-out is not marked.
std::string waitForFile(const std::string& path, size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && size_t(st.st_size) == size)
            return testsupport::readFileIfAny(path);
        if (std::chrono::steady_clock::now() >= deadline)
            return testsupport::readFileIfAny(path);
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace harness
