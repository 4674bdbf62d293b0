// Preferences: the one settings object of the client. It holds the local
// user's identity (a UserMeta with user hash, name and port), the named
// settings kept in "pref.met", the paths of every state file, the incoming
// and temp directories, the bandwidth limits with their ratio rules, the
// proxy settings and the remote-control login.
//
// "pref.met" is the local user record in the UserMeta disk form, then the
// settings in the Meta disk form (one named String, Int or Float tag per
// key). It holds secrets (the proxy password, the remote-control login), so it
// is written with mode 0600, through a temporary file that is renamed over
// the old one. The remote-control password itself is never stored: only its
// salted hash (see PasswordHash).
//
// Two locks, each taken alone: dirLock for the incoming and temp directory
// texts, identityLock for the local user's client ID, server address and
// ports. Every other setting is a plain value read and written directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/users/UserMeta.h"
#include "framework/Meta.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/threads/zq_mutex.h"

class zq_file;
struct zq_proxy_settings;

class Preferences {
public:
    static constexpr int defaultPort = 4662;
    static constexpr int defaultAdminDoorPort = 4663;
    // The Version tag of the local user's record.
    static constexpr int userVersion = 61;

    // The base directory is the working directory (without a trailing
    // separator), or "." when it cannot be read.
    Preferences();
    // The same with another base directory.
    explicit Preferences(const char* baseDirectory);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // Builds the state-file paths, reads "pref.met" or makes a first-run
    // identity and defaults, and loads the language texts. A "pref.met" that
    // exists but is not valid is first renamed to "pref.met.bad", with a
    // warning line. True when a valid file was read.
    bool load();
    // Writes every setting and the local user record to "pref.met". On
    // failure it prints text 20 and the previous file stays; false then.
    bool save();

    // Copies of the directory texts, taken under dirLock.
    zq_str getIncomingDir();
    zq_str getTempDir();
    // Sets the text and creates the directory (a failure is ignored).
    void setIncomingDir(const char* dir);
    // The same, refused with text 29 while the download pool holds downloads.
    void setTempDir(const char* dir);

    // The local user's identity, each under identityLock.
    uint32_t getClientID();
    // A changed ID empties the remote queue list and tells the downloads.
    void setClientID(uint32_t id);
    uint32_t getServerIP();
    void setServerIP(uint32_t ip);
    uint16_t getServerPort();
    void setServerPort(uint16_t port);
    // The local record's port, then the port field.
    void setPort(int port);
    // The network size and form of the local record (logins and hellos).
    int userMetaSize();
    bool writeUserMeta(zq_file* file);
    // The local record's Name tag (a copy).
    zq_str getUserName();
    void setUserName(const char* name);

    // The limits in KB/s with the ratio rules; 0 is unlimited. A negative or
    // non-numeric limit is refused (false, nothing changes).
    bool setUserMaxUp(float limit);
    bool setUserMaxDown(float limit);

    // Loads the language file name + ".str" of the base directory; when it
    // loaded, it becomes the language file and the special tags' display
    // names are applied. False, the texts and the file name in use kept,
    // when the file cannot be loaded. The caller checks that name is a safe
    // file name.
    bool setLanguage(const char* name);
    // Whether name is a language name: with ".str" after it, a file name that
    // stays in the base directory (not empty, "." or "..", no separator, no
    // control byte) and whose whole path fits the file layer's paths.
    bool isLanguageName(const char* name) const;
    // The longest path the file layer opens.
    static constexpr int maxPathLength = 255;
    // A deep copy of settings (or none) replaces the proxy settings, then
    // the protocol is installed again with them.
    void setProxy(const zq_proxy_settings* settings);
    // The proxy settings; null until load, always set after it.
    const zq_proxy_settings* getProxy() const { return proxySettings; }

    // The remote-control login. The password is hashed at once; an empty one
    // stays empty (none set).
    void setAdminLogin(const char* name, const char* password);
    // Whether a controller may log in with name and password: never while
    // no name or no password is set; the password is checked in constant
    // time.
    bool checkAdminLogin(const char* name, const char* password);
    // The remote-control name (a copy).
    zq_str getAdminName();
    // Whether a password is set (the console shows "********" then).
    bool hasAdminPassword();
    // A copy of the stored form of the password (empty or its hash).
    zq_str getAdminPassStored();

    // The state-file paths, set by load.
    const char* getBaseDir() const { return baseDir.get(); }
    const char* getKnownPath() const { return knownPath.get(); }
    const char* getServerPath() const { return serverPath.get(); }
    const char* getPartsPath() const { return partsPath.get(); }
    const char* getFriendPath() const { return friendPath.get(); }
    const char* getSharePath() const { return sharePath.get(); }
    const char* getPrefPath() const { return prefPath.get(); }
    const char* getFiltersPath() const { return filtersPath.get(); }
    // A copy of the language file's name, taken under languageLock.
    zq_str getLanguageFile();

    // The local user record; its client ID, server address and ports are
    // read and written through the locked operations above.
    UserMeta localUser;
    // The named settings as read from and written to "pref.met".
    Meta settings;

    zq_str userName;
    zq_str password;

    // The settings below are read by the socket loop, the pools and the work
    // queue while the console or the remote controller changes them, hence
    // atomic (each on its own; none depends on another being read with it).
    char separator = '/';
    int buildNumber = 1658;
    // Capacities of the line, KB/s; the socket loop and the pools keep them.
    // Both start at defaultLineSpeed, also when pref.met holds 0.
    static constexpr float defaultLineSpeed = 5.0f;
    std::atomic<float> maxUpSpeed{defaultLineSpeed};
    std::atomic<float> maxDownSpeed{defaultLineSpeed};
    // The client's current total rates, KB/s.
    std::atomic<float> upRate{0};
    std::atomic<float> downRate{0};
    // The line's download speed as the user states it.
    std::atomic<float> lineDown{0};
    // The user's limits, KB/s; 0 is unlimited.
    std::atomic<float> userMaxUpF{0};
    std::atomic<float> userMaxDownF{0};
    std::atomic<int> maxDown{5};
    std::atomic<int> maxNumUp{5};
    // The most connections at once.
    std::atomic<int> maxCon{45};
    int workerCount = 1;
    // The largest byte range asked of a download source at once.
    std::atomic<int> pSize{184320};
    std::atomic<int> ipOver{0};
    // Who may open a chat.
    std::atomic<int> pmAllow{0};
    std::atomic<int> trayCheck{1};
    std::atomic<int> verifyCancel{1};
    // Keep corrupted finished downloads.
    std::atomic<int> saveCor{1};
    // The "auto" setting: connect to a server automatically.
    std::atomic<int> autoConnect{0};
    // Remove dead servers.
    std::atomic<int> servRemove{1};
    // The client-to-client listening port and the remote-control port.
    std::atomic<int> port{defaultPort};
    std::atomic<int> adminDoorPort{defaultAdminDoorPort};

private:
    // Reads pref.met into localUser and settings; true when it is valid.
    bool readFile();
    void applyKeys();
    void makeNewUser();
    void makeDefaults();
    void writeKeys();
    zq_str statePath(const char* name) const;
    // The directory a first run (or an empty setting) gives for name.
    zq_str defaultDir(const char* name) const;
    void replaceProxy(const zq_proxy_settings* settings);

    // Guards the temp and incoming directory names, which the console and
    // the controller change while downloads read them. A leaf: nothing else
    // is locked under it.
    zq_mutex dirLock;
    // Guards the local user's record (name, hash, client ID, port): the
    // server and peer links read it on the socket-loop thread while the
    // console changes it and pref.met is saved. A leaf: nothing else is
    // locked under it.
    zq_mutex identityLock;
    // Guards the remote-control login: the login is checked on the login
    // gate's thread while the console may set it. A leaf: nothing else is
    // locked under it, and a login is checked without it.
    zq_mutex loginLock;
    // Guards languageFile; held across a language change, so two changes
    // take turns. Taken with no other lock held; under it the language
    // table's write lock and the tag names' retired-text lock are taken.
    zq_mutex languageLock;

    zq_str incomingDir ZQ_GUARDED_BY(dirLock);
    zq_str tempDir ZQ_GUARDED_BY(dirLock);
    zq_str knownPath;
    zq_str serverPath;
    zq_str partsPath;
    zq_str friendPath;
    zq_str baseDir;
    zq_str sharePath;
    zq_str prefPath;
    // Written by "lang" lines of the console and the remote controller on
    // two threads, read when saving.
    zq_str languageFile ZQ_GUARDED_BY(languageLock);
    zq_str filtersPath;
    zq_str adminName ZQ_GUARDED_BY(loginLock);
    // The stored form of the remote-control password: empty, or its hash.
    zq_str adminPass ZQ_GUARDED_BY(loginLock);

    // Owned; null until load.
    zq_proxy_settings* proxySettings = nullptr;
};

extern Preferences preferences;

// Renames a state file that is there to path + ".bad", so that the next save,
// which writes only what could be read from it, loses none of it. False when
// no file is at path (a missing file is not damaged); otherwise *bad is the
// name it is kept as and the result of the rename is in *kept.
bool setAsideAsBad(const char* path, zq_str* bad, bool* kept);
// A list file that is there but did not read whole is set aside so, with a
// warning that the records (what) read from it were kept.
void keepDamagedListAside(const char* path, const char* what);
