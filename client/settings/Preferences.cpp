/*
 * Loads, holds and saves the client's settings. load builds the paths and has readFile fill the
 * identity record and the tag set; then either applyKeys copies the tags into the typed fields, or
 * makeNewUser and makeDefaults build a fresh state. save goes the other way: writeKeys copies the
 * fields back into the tags, and both records go to pref.met in the order in which readFile reads
 * them. Between the two the program works with the fields, so a field changed by a setter reaches
 * the tags only at the next save. load has to run before save, because it sets the path that save
 * writes to.
 */
#include "client/settings/Preferences.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/RemoteQueueList.h"
#include "client/pool/DLPool.h"
#include "client/settings/PasswordHash.h"
#include "client/settings/SecureRandom.h"
#include "framework/MetaTag.h"
#include "framework/NetworkGlobals.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/file/zq_save_file.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/threads/zq_lock.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

// Constructed during static initialization, so its base directory is the working directory at
// program start. No file is read until load is called.
Preferences preferences;

// The status call is the existence test: it lets the caller tell a missing file (false, outputs
// untouched) from one that is there but could not be renamed (true, with *kept false).
bool setAsideAsBad(const char* path, zq_str* bad, bool* kept) {
    zq_file_status status;
    if (path == nullptr || !zq_get_file_status(path, &status))
        return false;
    *bad = zq_str(path);
    bad->append(".bad");
    *kept = std::rename(path, bad->get()) == 0;
    return true;
}

// A missing file ends this without a message, so a first start with no list files prints no
// warning.
void keepDamagedListAside(const char* path, const char* what) {
    zq_str bad;
    bool kept = false;
    if (!setAsideAsBad(path, &bad, &kept))
        return;
    if (kept) {
        globalUI->println(
            "Warning: %s is damaged; the %s read from it were kept and the file was kept as %s.",
            path, what, bad.get());
    } else {
        // The rename failed, so the damaged file is still at path and the text names no second
        // file.
        globalUI->println("Warning: %s is damaged; the %s read from it were kept.", path, what);
    }
}

namespace {

// pref.met holds the proxy password and the remote-control login.
constexpr int prefFileMode = 0600;

// Speeds in KB/s (bytes per millisecond). An upload limit or line capacity
// below minUsableUpKBs is an old, unusable setting: it is read as the
// pair tinyUpDownKBs down and tinyUpUpKBs up.
constexpr float minUsableUpKBs = 1.0f;
constexpr float tinyUpDownKBs = 0.1f;
constexpr float tinyUpUpKBs = 16.0f;

// A limit read from the file: negative or non-numeric values mean none.
float limitFromFile(float value) {
    // NaN needs its own test because value < 0 is false for it. So -3 and NaN both give 0, which
    // means unlimited.
    return (std::isnan(value) || value < 0) ? 0.0f : value;
}

// The setters refuse a bad limit with this, while limitFromFile turns one from the file into no
// limit.
bool validLimit(float value) {
    return !std::isnan(value) && value >= 0;
}

// Lets applyKeys skip a key that is absent or has another type, so that the field keeps its
// construction value instead of being overwritten.
bool hasTagOfType(const Meta& meta, const char* name, int type) {
    MetaTag* tag = meta.findTag(name);
    return tag && tag->getType() == type;
}

// A capacity in KB/s as the whole number of bytes per second stored in the
// file, cut toward zero and kept within the Int tag's range.
int capacityToFile(float capacity) {
    // Converting a float outside the int range, or NaN, to int is undefined, so these cases are
    // answered before the cast. In range, 5.0 KB/s is stored as 5000, and 0.0005 gives about 0.5,
    // which is cut to 0.
    double v = double(capacity) * 1000.0;
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit a 32-bit int, so
    // negating it would not give an int constant.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

}  // namespace

Preferences::Preferences() {
    if (!zq_get_current_directory(&baseDir) || baseDir.length() == 0)
        baseDir.set(".");
    int n = baseDir.length();
    // The test n > 1 leaves the root directory "/" as it is. The zero byte ends the text in place,
    // so "/data/" becomes "/data"; one trailing slash is cut, not several.
    if (n > 1 && *baseDir.at(n - 1) == '/')
        *baseDir.at(n - 1) = 0;
    {
        zq_lock guard(&languageLock);
        languageFile.set("default.str");
    }
}

Preferences::Preferences(const char* baseDirectory) : baseDir(baseDirectory) {
    if (baseDir.is_unset())
        baseDir.set("");
    int n = baseDir.length();
    if (n > 1 && *baseDir.at(n - 1) == '/')
        *baseDir.at(n - 1) = 0;
    {
        zq_lock guard(&languageLock);
        languageFile.set("default.str");
    }
}

Preferences::~Preferences() {
    delete proxySettings;
}

zq_str Preferences::statePath(const char* name) const {
    zq_str path;
    path.printf("%s%c%s", baseDir.get(), separator, name);
    return path;
}

// With an empty base directory statePath would give "/incoming", at the root of the file system;
// the bare name stays relative to the working directory instead.
zq_str Preferences::defaultDir(const char* name) const {
    if (baseDir.length() == 0)
        return zq_str(name);
    return statePath(name);
}

bool Preferences::load() {
    // The generator also shuffles sources and parts; only the first-run name
    // is drawn from it here (the user hash comes from the kernel).
    std::srand(unsigned(zq_get_cycle_count() & 0xFFFFFFFFu));

    knownPath = statePath("known.met");
    serverPath = statePath("server.met");
    partsPath = statePath("parts.met");
    friendPath = statePath("friend.met");
    sharePath = statePath("share.dat");
    prefPath = statePath("pref.met");
    {
        zq_lock guard(&dirLock);
        // Set before pref.met is read, because applyKeys changes tempDir only when the file names
        // a directory, and makeDefaults stores whatever is here.
        tempDir = statePath("temp");
    }
    filtersPath.printf("%s%cfilters.txt", baseDir.get(), separator);

    // False for a missing file as well as a damaged one, so a first run and a broken file take the
    // same branch below.
    bool valid = readFile();
    if (valid) {
        // Overwrites the version read from the file, so that a record saved with another version
        // number carries userVersion from here on.
        localUser.setSpecialTag(ST_VERSION, &userVersion);
        applyKeys();
    } else {
        // A damaged file still holds the old identity, limits and login:
        // keep it aside rather than let the next save overwrite it.
        zq_str bad;
        bool kept = false;
        // On a first run no file is there, so this returns false and neither warning is printed.
        if (setAsideAsBad(prefPath.get(), &bad, &kept)) {
            if (kept) {
                globalUI->println(
                    "Warning: %s is not a valid settings file; it was kept as %s and new settings "
                    "were made.",
                    prefPath.get(), bad.get());
            } else {
                globalUI->println(
                    "Warning: %s is not a valid settings file and could not be kept as %s; new "
                    "settings were made.",
                    prefPath.get(), bad.get());
            }
        }
        // Whatever a failed read left behind goes; the fields keep their
        // construction values.
        settings.clear();
        localUser.clear();
        {
            zq_lock guard(&identityLock);
            localUser.clientId = 0;
            localUser.port = 0;
        }
        std::memset(localUser.hash.bytes, 0, sizeof(localUser.hash.bytes));
        makeNewUser();
        makeDefaults();
    }
    // Done last, since applyKeys may have replaced the default language file name with the stored
    // one.
    zq_str languagePath = statePath(getLanguageFile().get());
    loadLanguage(languagePath.get());
    // When this is false, a new identity and default settings are already in place.
    return valid;
}

bool Preferences::readFile() {
    zq_file* file = zq_open_file(prefPath.get(), ZQ_READ);
    if (!file)
        return false;
    bool ok = false;
    // A zq_err from either reader ends here, so file is still deleted and load handles the case
    // like any other damaged file.
    try {
        // The user record stands first in the file and the settings follow it directly, so the
        // order must match the one in save. If the first read fails, the second is not tried.
        ok = localUser.fromDisk(file) && settings.fromDisk(file);
    } catch (const zq_err&) {
        ok = false;
    }
    delete file;
    if (!ok)
        return false;
    // A file that reads whole still counts as invalid without a name or a user hash, because it
    // then holds no identity to go on with.
    const char* name = localUser.getName();
    return name != nullptr && localUser.hasHash();
}

void Preferences::applyKeys() {
    if (hasTagOfType(settings, "userMaxUpF", TAG_FLOAT))
        userMaxUpF = limitFromFile(settings.getFloatTag("userMaxUpF"));
    if (hasTagOfType(settings, "userMaxDownF", TAG_FLOAT))
        userMaxDownF = limitFromFile(settings.getFloatTag("userMaxDownF"));
    // The test for > 0 keeps an unlimited upload (0) out of this replacement. A stored limit of
    // 0.5 becomes 16 up and 0.1 down.
    if (userMaxUpF > 0 && userMaxUpF < minUsableUpKBs) {
        userMaxDownF = tinyUpDownKBs;
        userMaxUpF = tinyUpUpKBs;
    }
    lineDown = settings.getFloatTag("lineDown");
    pmAllow = settings.getIntTag("pmAllow");
    // Passing the loaded values through the setters applies the ratio rules to them, and both
    // calls are needed. With 4 up and 50 down, the first call lowers the download to 12. With 4 up
    // and 0 (unlimited) down, the first call leaves the 0 and the second turns it into 12.
    setUserMaxUp(userMaxUpF);
    setUserMaxDown(userMaxDownF);
    maxDown = settings.getIntTag("maxDown");

    // The file holds bytes per second, the fields KB/s: 5000 is read as 5.0, the reverse of
    // capacityToFile.
    maxUpSpeed = float(settings.getIntTag("maxUpSpeed")) / 1000.0f;
    maxDownSpeed = float(settings.getIntTag("maxDownSpeed")) / 1000.0f;
    // The zero tests must come before the minimum test: a stored 0 would otherwise fall below
    // minUsableUpKBs and give 16 up and 0.1 down instead of the default speed for both.
    if (maxUpSpeed == 0)
        maxUpSpeed = defaultLineSpeed;
    if (maxDownSpeed == 0)
        maxDownSpeed = defaultLineSpeed;
    if (maxUpSpeed < minUsableUpKBs) {
        maxDownSpeed = tinyUpDownKBs;
        maxUpSpeed = tinyUpUpKBs;
    }
    if (hasTagOfType(settings, "maxCon", TAG_INT))
        maxCon = settings.getIntTag("maxCon");

    // A port outside 1 to 65,535 (none, or a damaged value) is the default.
    adminDoorPort = settings.getIntTag("adminDoorPort");
    if (adminDoorPort <= 0 || adminDoorPort > 0xFFFF)
        adminDoorPort = defaultAdminDoorPort;

    // The listening port comes from the identity record's Port tag, not from settings. The range
    // test has to precede the cast to 16 bits, which would turn 70000 into 4464.
    int userPort = localUser.getSpecialInt(ST_PORT);
    if (userPort <= 0 || userPort > 0xFFFF)
        userPort = defaultPort;
    {
        zq_lock guard(&identityLock);
        localUser.port = uint16_t(userPort);
    }
    port = userPort;

    // An empty directory setting would put files at the root of the file
    // system: it means the default directory instead.
    const char* incoming = settings.getStringTag("incoming");
    const char* temp = settings.getStringTag("temp");
    {
        // An empty temp setting leaves the default that load put into tempDir, while incomingDir
        // has no earlier value and is therefore set in either case.
        zq_lock guard(&dirLock);
        incomingDir = (incoming && *incoming) ? zq_str(incoming) : defaultDir("incoming");
        if (temp && *temp)
            tempDir.set(temp);
    }
    const char* text = settings.getStringTag("adminName");
    {
        zq_lock guard(&loginLock);
        adminName.set(text ? text : "");
        text = settings.getStringTag("adminPass");
        // A plain password from an older file logs in as before; it is
        // replaced by its hash here, so the next save no longer stores it.
        if (text && *text && !PasswordHash::isHashed(text)) {
            adminPass.set(PasswordHash::make(text).c_str());
            // The tag is replaced along with the field, so settings does not go on holding the
            // plain text until the next writeKeys.
            settings.setTag("adminPass", adminPass.get(), TAG_STRING);
        } else {
            adminPass.set(text ? text : "");
        }
    }
    text = settings.getStringTag("userName");
    userName.set(text ? text : "");
    text = settings.getStringTag("password");
    password.set(text ? text : "");
    if (hasTagOfType(settings, "lang", TAG_STRING)) {
        text = settings.getStringTag("lang");
        // The stored name is a file of the base directory, as "lang" takes
        // it; any other keeps the default.
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        // More than 4 characters are required so that something stands before ".str", and only
        // that part is checked: "german.str" is tested as "german", while "../x.str" is refused
        // for its slash.
        if (length > 4 && std::strcmp(text + length - 4, ".str") == 0 &&
            isLanguageName(std::string(text, length - 4).c_str())) {
            zq_lock guard(&languageLock);
            languageFile.set(text);
        }
    }

    ipOver = settings.getIntTag("ipOver");
    if (hasTagOfType(settings, "auto", TAG_INT))
        autoConnect = settings.getIntTag("auto");
    if (hasTagOfType(settings, "saveCor", TAG_INT))
        saveCor = settings.getIntTag("saveCor");
    if (hasTagOfType(settings, "trayCheck", TAG_INT))
        trayCheck = settings.getIntTag("trayCheck");
    if (hasTagOfType(settings, "verifyCancel", TAG_INT))
        verifyCancel = settings.getIntTag("verifyCancel");
    if (hasTagOfType(settings, "servRemove", TAG_INT))
        servRemove = settings.getIntTag("servRemove");

    zq_proxy_settings proxy;
    proxy.type = settings.getIntTag("pType");
    if (proxy.type != 0) {
        text = settings.getStringTag("pSName");
        proxy.host.set(text ? text : "");
        proxy.port = settings.getIntTag("pPort");
        text = settings.getStringTag("pUName");
        proxy.user.set(text ? text : "");
        text = settings.getStringTag("pUPass");
        proxy.password.set(text ? text : "");
    }
    // Runs for type 0 too, so that getProxy is not null after load. This only stores a copy;
    // installing the protocol with it is done by setProxy.
    replaceProxy(&proxy);
}

void Preferences::makeNewUser() {
    {
        zq_lock guard(&identityLock);
        localUser.port = uint16_t(port);
    }
    // The user hash is the user's identity on the network: it must not be
    // guessable, so it comes from the kernel, never from rand().
    do {
        // Repeated until hasHash accepts the bytes: readFile rejects a record without a hash, so
        // such an identity would be discarded at the next start.
        if (!SecureRandom::fill(localUser.hash.bytes, sizeof(localUser.hash.bytes))) {
            ZQ_ERROR("no random source for the user hash");
        }
    } while (!localUser.hasHash());
    char name[6];
    // The remainder is 0 to 24, which gives letters from a to y. An unseeded rand() yields the
    // same sequence in every process, hence the srand call in load before this runs.
    for (int i = 0; i < 5; i++)
        name[i] = char('a' + std::rand() % 25);
    name[5] = 0;
    localUser.setName(name);
    localUser.setSpecialTag(ST_VERSION, &userVersion);
    // So that the first login already carries Name, Version and Port.
    int ownPort = port;
    localUser.setSpecialTag(ST_PORT, &ownPort);
}

void Preferences::makeDefaults() {
    zq_str incoming = defaultDir("incoming");
    // getTempDir takes dirLock itself, so it is called before the block that holds the lock.
    zq_str temp = getTempDir();
    {
        zq_lock guard(&dirLock);
        incomingDir = incoming;
    }
    // The fields are atomics, but setTag is given the address of a plain value, so each is copied
    // into a local first.
    int size = pSize, numUp = maxNumUp, down = maxDown;
    settings.setTag("incoming", incoming.get(), TAG_STRING);
    settings.setTag("temp", temp.get(), TAG_STRING);
    settings.setTag("pSize", &size, TAG_INT);
    settings.setTag("maxNumUp", &numUp, TAG_INT);
    settings.setTag("maxDown", &down, TAG_INT);
    settings.setTag("adminName", "", TAG_STRING);
    settings.setTag("adminPass", "", TAG_STRING);
    // An empty proxy object is stored, not null, which keeps the rule that the proxy settings are
    // set after load.
    zq_proxy_settings none;
    replaceProxy(&none);
}

void Preferences::writeKeys() {
    zq_str incoming = getIncomingDir();
    zq_str temp = getTempDir();
    {
        // A plain password must never reach the file.
        zq_lock guard(&loginLock);
        // The isHashed test also prevents hashing a hash: verify would then compare against the
        // hash of the stored text, and the right password would no longer log in.
        if (adminPass.length() > 0 && !PasswordHash::isHashed(adminPass.get()))
            adminPass.set(PasswordHash::make(adminPass.get()).c_str());
    }
    int upCapacity = capacityToFile(maxUpSpeed);
    int downCapacity = capacityToFile(maxDownSpeed);

    // The tag types used here must be the ones applyKeys tests for. If userMaxUpF were written as
    // an Int, hasTagOfType would reject it at the next load and the limit would be lost.
    auto setInt = [this](const char* name, int value) { settings.setTag(name, &value, TAG_INT); };
    auto setFloat = [this](const char* name, float value) {
        settings.setTag(name, &value, TAG_FLOAT);
    };
    setInt("pmAllow", pmAllow);
    setInt("pSize", pSize);
    setInt("maxNumUp", maxNumUp);
    setFloat("userMaxUpF", userMaxUpF);
    setFloat("userMaxDownF", userMaxDownF);
    setInt("maxDown", maxDown);
    setInt("maxCon", maxCon);
    settings.setTag("incoming", incoming.get(), TAG_STRING);
    settings.setTag("temp", temp.get(), TAG_STRING);
    {
        zq_lock guard(&loginLock);
        settings.setTag("adminName", adminName.get(), TAG_STRING);
        settings.setTag("adminPass", adminPass.get(), TAG_STRING);
    }
    setInt("auto", autoConnect);
    setInt("saveCor", saveCor);
    setInt("verifyCancel", verifyCancel);
    setInt("trayCheck", trayCheck);
    setInt("servRemove", servRemove);
    settings.setTag("userName", userName.get(), TAG_STRING);
    settings.setTag("password", password.get(), TAG_STRING);
    setInt("ipOver", ipOver);
    settings.setTag("lang", getLanguageFile().get(), TAG_STRING);
    setFloat("lineDown", lineDown);
    setInt("adminDoorPort", adminDoorPort);
    setInt("maxUpSpeed", upCapacity);
    setInt("maxDownSpeed", downCapacity);
    int ownPort = port;
    {
        // Logins and hellos write this record on the socket-loop thread; a
        // missing Port tag is added here, which changes its tag list.
        zq_lock guard(&identityLock);
        localUser.setSpecialTag(ST_PORT, &ownPort);
    }
    if (proxySettings) {
        settings.setTag("pType", &proxySettings->type, TAG_INT);
        settings.setTag("pSName", proxySettings->host.get() ? proxySettings->host.get() : "",
                        TAG_STRING);
        settings.setTag("pUName", proxySettings->user.get() ? proxySettings->user.get() : "",
                        TAG_STRING);
        settings.setTag("pUPass",
                        proxySettings->password.get() ? proxySettings->password.get() : "",
                        TAG_STRING);
        settings.setTag("pPort", &proxySettings->port, TAG_INT);
    } else {
        // Type 0 is enough for "no proxy", because applyKeys reads the other proxy tags only when
        // the type is not 0.
        int none = 0;
        settings.setTag("pType", &none, TAG_INT);
    }
}

bool Preferences::save() {
    // Runs before identityLock is taken, since writeKeys takes that lock itself, as well as
    // dirLock, loginLock and languageLock in turn.
    writeKeys();
    bool saved = false;
    try {
        zq_lock guard(&identityLock);
        // identityLock stays held during the write, so a name or port set by another thread cannot
        // change the record halfway through. The callback reports a failed write by raising an
        // error, which keeps an incomplete file from counting as saved.
        saved = zq_save_file(prefPath.get(), prefFileMode, [this](zq_file* file) {
            if (!localUser.toDisk(file) || !settings.toDisk(file)) {
                ZQ_ERROR("pref.met could not be written");
            }
        });
    } catch (const zq_err&) {
        saved = false;
    }
    if (!saved)
        globalUI->println("%s", languageText(STRINGS_SETTINGS_NOT_SAVED));
    return saved;
}

// The copy is made while the guard is held. A bare pointer into incomingDir could be changed under
// its reader as soon as another thread sets the directory.
zq_str Preferences::getIncomingDir() {
    zq_lock guard(&dirLock);
    return incomingDir;
}

zq_str Preferences::getTempDir() {
    zq_lock guard(&dirLock);
    return tempDir;
}

void Preferences::setIncomingDir(const char* dir) {
    zq_lock guard(&dirLock);
    incomingDir.set(dir);
    zq_make_directory(dir);
}

void Preferences::setTempDir(const char* dir) {
    {
        zq_lock guard(&dirLock);
        // Naming the directory already in use returns before the download check, so it prints no
        // refusal while downloads exist.
        if (tempDir == dir)
            return;
    }
    // dirLock has been released by now, so it stays a leaf whatever locks count and println take.
    if (dlPool.count() > 0) {
        globalUI->println("%s", languageText(STRINGS_CANT_CHANGE_TEMP));
        return;
    }
    zq_lock guard(&dirLock);
    tempDir.set(dir);
    zq_make_directory(dir);
}

uint32_t Preferences::getClientID() {
    zq_lock guard(&identityLock);
    return localUser.clientId;
}

void Preferences::setClientID(uint32_t id) {
    bool changed;
    {
        zq_lock guard(&identityLock);
        changed = localUser.clientId != id;
        localUser.clientId = id;
    }
    // The calls run after identityLock is released. If one of them asked for getClientID while it
    // was held, this thread would be waiting for its own lock.
    if (changed) {
        // The remote queues know this client by its old ID.
        remoteQueueList.clear();
        dlPool.ownIdChanged();
    }
}

uint32_t Preferences::getServerIP() {
    zq_lock guard(&identityLock);
    return localUser.serverIp;
}

void Preferences::setServerIP(uint32_t ip) {
    zq_lock guard(&identityLock);
    localUser.serverIp = ip;
}

uint16_t Preferences::getServerPort() {
    zq_lock guard(&identityLock);
    return localUser.serverPort;
}

void Preferences::setServerPort(uint16_t serverPort) {
    zq_lock guard(&identityLock);
    localUser.serverPort = serverPort;
}

// The port is kept twice, as 16 bits in the record and as an int in the field. The record's Port
// tag follows only when writeKeys runs.
void Preferences::setPort(int newPort) {
    {
        zq_lock guard(&identityLock);
        localUser.port = uint16_t(newPort);
    }
    port = newPort;
}

int Preferences::userMetaSize() {
    zq_lock guard(&identityLock);
    return localUser.size();
}

bool Preferences::writeUserMeta(zq_file* file) {
    zq_lock guard(&identityLock);
    return localUser.toNetwork(file);
}

zq_str Preferences::getUserName() {
    zq_lock guard(&identityLock);
    return zq_str(localUser.getName());
}

void Preferences::setUserName(const char* name) {
    zq_lock guard(&identityLock);
    localUser.setName(name);
}

// The upload limit is taken as given and the download limit yields. Below 5 KB/s up, the download
// may be at most 3 times as high; from 5 to below 10, at most 4 times; from 10 on it is free. With
// x = 4 a download limit of 20 drops to 12; with x = 6 it stays, being under 24. A download limit
// of 0 is not touched here.
bool Preferences::setUserMaxUp(float x) {
    if (!validLimit(x))
        return false;
    float down = userMaxDownF;
    if (x != 0 && down != 0) {
        if (x < 5 && down > 3 * x) {
            down = 3 * x;
        } else if (x < 10 && down > 4 * x) {
            down = 4 * x;
        }
    }
    userMaxDownF = down;
    userMaxUpF = x;
    return true;
}

// Here the requested value itself yields to the upload limit, and unlimited counts as too high:
// with 4 up, both 0 and 50 become 12, and with 6 up, 30 becomes 24. The result is true even when
// the value was lowered, so the limit in force has to be read from userMaxDownF. An unlimited
// upload (0) sets no cap.
bool Preferences::setUserMaxDown(float x) {
    if (!validLimit(x))
        return false;
    float up = userMaxUpF;
    if (up > 0 && up < 5 && (x == 0 || x > 3 * up)) {
        x = 3 * up;
    } else if (up > 0 && up < 10 && (x == 0 || x > 4 * up)) {
        x = 4 * up;
    }
    userMaxDownF = x;
    return true;
}

bool Preferences::isLanguageName(const char* name) const {
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p != '\0'; p++) {
        // Plain char may be signed, and bytes from 0x80 up, as in UTF-8 names, would then be
        // negative and pass for control bytes.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    // Adds the base directory, one separator, the name and the four bytes of ".str": a 10-byte
    // directory and a 6-byte name give 21.
    return baseDir.length() + 1 + zq_strlen(name) + 4 <= maxPathLength;
}

bool Preferences::setLanguage(const char* name) {
    if (!isLanguageName(name))
        return false;
    zq_str file;
    file.printf("%s.str", name ? name : "");
    const zq_str path = statePath(file.get());
    zq_lock guard(&languageLock);
    // languageFile changes only after the texts have loaded, so a failed load leaves name and
    // texts in step and save does not store a file that could not be loaded.
    if (!reloadLanguage(path.get()))
        return false;
    languageFile = file;
    applyTagNames();
    return true;
}

zq_str Preferences::getLanguageFile() {
    zq_lock guard(&languageLock);
    return languageFile;
}

void Preferences::replaceProxy(const zq_proxy_settings* settings) {
    // The parameter hides the member named settings here. The copy is made before the old object
    // is deleted, so the pointer that getProxy returned may be passed in; the other order would
    // copy from freed memory.
    zq_proxy_settings* copy = settings ? new zq_proxy_settings(*settings) : nullptr;
    delete proxySettings;
    proxySettings = copy;
}

void Preferences::setProxy(const zq_proxy_settings* settings) {
    replaceProxy(settings);
    // Installed with the owned copy, not the caller's object, and only after the old one has been
    // replaced.
    installProtocol(&globalProtocol, proxySettings);
}

void Preferences::setAdminLogin(const char* name, const char* pass) {
    // Derived before the lock is taken: a login check need not wait for it.
    std::string stored = PasswordHash::make(pass);
    zq_lock guard(&loginLock);
    // A null name is stored as an empty one, which checkAdminLogin treats as no login set, so
    // every attempt is then refused.
    adminName.set(name ? name : "");
    adminPass.set(stored.c_str());
}

zq_str Preferences::getAdminName() {
    zq_lock guard(&loginLock);
    return adminName;
}

bool Preferences::hasAdminPassword() {
    zq_lock guard(&loginLock);
    return adminPass.length() > 0;
}

zq_str Preferences::getAdminPassStored() {
    zq_lock guard(&loginLock);
    return adminPass;
}

bool Preferences::checkAdminLogin(const char* name, const char* pass) {
    // The checks work on copies, so loginLock is free during the slow password derivation and a
    // login can be set meanwhile.
    zq_str expectedName = getAdminName();
    zq_str stored = getAdminPassStored();
    // No name or no password set: nobody logs in, not even with empty texts.
    if (expectedName.length() == 0 || stored.length() == 0)
        return false;
    // Both checks run whatever the first one answers, so the time taken does
    // not tell whether the name was right.
    bool nameOk = PasswordHash::verify(expectedName.get(), name);
    bool passOk = PasswordHash::verify(stored.get(), pass);
    return nameOk && passOk;
}
