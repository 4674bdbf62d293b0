// The packaged proxy servers, started on free loopback ports with configs in
// a temporary directory and stopped by their process id: dante (SOCKS4 and
// SOCKS5 without authentication), microsocks (SOCKS5 with user name and
// password) and tinyproxy (HTTP CONNECT, optionally with Basic
// authorisation). Shared by the tests and the benchmark.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/zqmin/net/LoopbackHelpers.h"

extern char** environ;

namespace realproxy {

// The path of program, or empty when it is not installed.
inline std::string find(const std::string& program) {
    for (const char* dir :
         {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
        std::string path = std::string(dir) + program;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A port on 127.0.0.1 that was free a moment ago.
inline int freePort() {
    loopback::Listener probe;
    return probe.port;
}

class Server {
public:
    // Starts argv (quiet: its output goes to dir/log) and waits until port accepts.
    Server(const std::vector<std::string>& argv, int port, const std::string& log) : port_(port) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Its own process group, so that the forked helpers go with it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (int i = 0; i < 500 && pid_ > 0 && !ready_; ++i) {
            int fd = loopback::connectTo(port_);
            if (fd >= 0) {
                ::close(fd);
                ready_ = true;
            } else {
                usleep(10000);
            }
        }
    }
    ~Server() {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            usleep(10000);
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_;
    bool ready_ = false;
};

inline void writeConfig(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// dante on 127.0.0.1, SOCKS4 and SOCKS5 without authentication, to
// loopback destinations only.
inline std::vector<std::string> dante(const std::string& dir, int port) {
    std::string conf = dir + "/danted.conf";
    std::string text =
        "logoutput: stderr\n"
        "internal: 127.0.0.1 port = " +
        std::to_string(port) +
        "\n"
        "external: 127.0.0.1\n"
        "clientmethod: none\n"
        "socksmethod: none\n";
    // Started as root, it hands its helpers to an unprivileged user.
    if (geteuid() == 0)
        text += "user.privileged: root\nuser.unprivileged: nobody\n";
    text +=
        "client pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n"
        "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  protocol: tcp\n}\n";
    writeConfig(conf, text);
    // The pid file goes beside the config, not into the system's run directory.
    return {find("danted"), "-f", conf, "-p", dir + "/danted.pid"};
}

// microsocks on 127.0.0.1, SOCKS5 with RFC 1929 user name and password.
inline std::vector<std::string> microsocks(int port, const std::string& user,
                                           const std::string& password) {
    return {find("microsocks"),
            "-i",
            "127.0.0.1",
            "-p",
            std::to_string(port),
            "-u",
            user,
            "-P",
            password};
}

// tinyproxy on 127.0.0.1 for HTTP CONNECT to any port (no ConnectPort lines),
// with Basic authorisation when user is not empty.
inline std::vector<std::string> tinyproxy(const std::string& dir, int port, const std::string& user,
                                          const std::string& password) {
    std::string conf = dir + "/tinyproxy.conf";
    std::string text = "Port " + std::to_string(port) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 20\n"
                       "Allow 127.0.0.1\n"
                       "LogLevel Error\n"
                       "DisableViaHeader Yes\n";
    if (!user.empty())
        text += "BasicAuth " + user + " " + password + "\n";
    writeConfig(conf, text);
    return {find("tinyproxy"), "-d", "-c", conf};
}

}  // namespace realproxy
