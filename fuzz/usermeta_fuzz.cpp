// User records from peers and servers (network form) and from pref.met and
// friend.met (disk form), and friend.met as a whole list. The first input
// byte picks the reader: 0 network, 1 disk, 2 the friend list. Whatever was
// read writes again, and what it writes reads back into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/users/FriendList.h"
#include "client/users/UserMeta.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using fuzzsupport::OutFile;

namespace {

void checkRecord(UserMeta& user, bool network) {
    UserMeta back;
    fuzzsupport::roundTrip(user, network, back);
    back.sameUser(&user);
    back.getName();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size == 0)
        return 0;
    const int reader = data[0] % 3;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    if (reader == 2) {
        FriendList friends;
        // The list reader leaves an error in its header to its caller, as
        // the list's load does.
        try {
            friends.fromDisk(&in);
        } catch (const zq_err&) {
        }
        for (int i = 0; i < friends.count(); i++)
            checkRecord(*static_cast<UserMeta*>(friends.get(i)), false);
        OutFile out;
        if (!friends.toDisk(&out.file))
            std::abort();
        return 0;
    }
    UserMeta user;
    if (reader == 0 ? user.fromNetwork(&in) : user.fromDisk(&in))
        checkRecord(user, reader == 0);
    return 0;
}
