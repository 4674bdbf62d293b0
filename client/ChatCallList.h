// ChatCallList: the private-message calls, one per user.
#pragma once

class ChatCall;
class UserMeta;

class ChatCallList {
public:
    // The call with the user, opened when there is none (work-queue message 22).
    ChatCall* getOrOpen(UserMeta* user);
};

extern ChatCallList chatCallList;
