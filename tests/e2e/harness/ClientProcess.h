// The real program as the whole-program tests run it: in a fresh data
// directory of its own (its working directory) with a prepared pref.met
// (free ports for its peer listener and its remote-control listener, a
// user name), a server.met naming scripted servers on 127.0.0.1 and a
// share.dat, started with arguments, fed console lines, its output
// collected from the start (in a file, so a chatty program never blocks)
// and matched without the hashing thread's scan lines:
//
//   ScriptedServer server;
//   ClientOptions options;                // (set fields one by one: -Wextra
//   options.name = "alice";               //  refuses partial designated lists)
//   options.servers = {server.port()};
//   ClientProcess client(options);
//   client.start();                       // or start({"-"})
//   client.send("c");                     // one console line
//   ASSERT_TRUE(client.waitFor("Connected to: "));
//   ...
//   EXPECT_EQ(client.quit(), 1);          // "q", "y", end of input, exit status
//   client.start();                       // again, in the same directory
//
// Sanitizer builds: each run writes its reports into a directory of its own
// (ASAN/UBSAN/TSAN_OPTIONS log_path), undefined-behaviour reports into its
// standard error whatever log_path says; a report in either fails the test
// (checked at every stop and at the end) and is printed with the failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

class Preferences;

namespace harness {

using namespace std::chrono_literals;

struct ClientOptions {
    std::string name = "tester";
    // TCP ports of index servers on 127.0.0.1, written to server.met.
    std::vector<int> servers;
    // Shared directories written to share.dat (the incoming directory is
    // always shared besides them); absolute paths.
    std::vector<std::string> sharedDirs;
    bool autoConnect = false;
    // The remote-control login ("pass"); empty: none.
    std::string adminName;
    std::string adminPassword;
    // Further settings before pref.met is written.
    std::function<void(Preferences&)> prefs;
    // Added to the program's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The program to run instead of the client (the harness's own tests).
    std::string program;
};

class ClientProcess {
public:
    explicit ClientProcess(const ClientOptions& options = {});
    // Kills a program still running, then checks for sanitizer reports.
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The data directory (resolved) and paths in it.
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    std::string incomingDir() const { return file("incoming"); }
    std::string tempDir() const { return file("temp"); }
    int peerPort() const { return peerPort_; }
    int controllerPort() const { return controllerPort_; }

    // Starts the program (again, after it ended: same directory, new output).
    void start(const std::vector<std::string>& args = {});
    bool running();
    pid_t pid() const { return pid_; }

    // One console line (a newline is added).
    void send(const std::string& line);
    void closeInput();

    // This run's output without the scan lines; and as printed.
    std::string output() const;
    std::string rawOutput() const;
    // Where output() ends now: pass it to waitFor to look only at what
    // comes after.
    size_t mark() const { return output().size(); }
    // Waits until text is in output() from `from` on; false on time-out or
    // when the program ended without printing it.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 30s,
                 size_t from = 0) const;
    // The same in the output as printed (scan lines included): the end of
    // the scan is "Done loading shared files.\n".
    bool waitForRaw(const std::string& text, std::chrono::milliseconds timeout = 30s,
                    size_t from = 0) const;
    // Its standard error, this run.
    std::string errors() const;

    // "q", "y", end of input; waits for the exit; the exit status (-1 on
    // time-out, the program is then killed).
    int quit(std::chrono::milliseconds timeout = 60s);
    // Waits for the exit: the status, 128 + signal, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout = 60s);
    void kill(int signal);

    // The sanitizer reports of every run so far ("" when none); each report
    // is taken once, and adds a test failure when found.
    std::string checkSanitizerReports();

private:
    // Where run number `run` keeps its standard output (".out") or error (".err").
    std::string runFile(int run, const char* suffix) const;
    bool waitIn(const std::string& text, std::chrono::milliseconds timeout, size_t from,
                bool raw) const;

    std::unique_ptr<testsupport::TempDir> home_;
    std::unique_ptr<testsupport::TempDir> logs_;
    std::string dir_;
    int peerPort_ = 0;
    int controllerPort_ = 0;
    std::vector<std::pair<std::string, std::string>> env_;
    std::string program_;
    pid_t pid_ = -1;
    bool reaped_ = true;
    int status_ = -1;
    int in_ = -1;
    int run_ = 0;
    // Runs whose standard error has been looked through.
    int errorsChecked_ = 0;
};

// Waits until the file holds exactly `size` bytes (a download's end); the
// bytes, or what the file held at the time-out.
std::string waitForFile(const std::string& path, size_t size,
                        std::chrono::milliseconds timeout = 60s);

// The resident memory of process pid in KiB, from /proc (-1 when unknown).
long residentKiB(pid_t pid);

// The value of the sanitizer options variable `name` (ASAN_OPTIONS, ...) with
// the settings `more` after what it holds already.
std::string withOptions(const char* name, const std::string& more);

}  // namespace harness
