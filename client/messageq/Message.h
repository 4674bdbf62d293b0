// Message: one work-queue message, a code and its argument. The queue owns
// the record, never the data: who frees each code's data is listed with the
// codes below.
#pragma once

// The work-queue message codes. The numbers are the queue's own and never
// change meaning; the gaps (15, 19, 21, 23) are codes the queue does not run.
enum MessageCode : int {
    msgLoad = 0,                   // load the lists
    msgSave = 1,                   // save the lists
    msgConnect = 2,                // connect (IPPort*, taken over; null: the next server)
    msgDisconnect = 3,             // disconnect
    msgConnectNext = 4,            // connect to the next queued server
    msgSearch = 5,                 // search on the connected server (Search*, released)
    msgSearchAlternate = 6,        // the same with the alternate form
    msgMoreResults = 7,            // more results
    msgExtendSearch = 8,           // extend the search over UDP (Search*, released)
    msgExtendSearchAlternate = 9,  // the same with the alternate form
    msgDownload = 10,              // download (FileMeta*, freed after the download took its copy)
    msgRemoveDownload = 11,        // remove a download (Download*, no reference)
    msgPause = 12,                 // pause (Download*, one reference released)
    msgResume = 13,                // resume (Download*, one reference released)
    msgCancel = 14,                // cancel (Download*, one reference released)
    msgRescan = 16,                // rescan the shared directories
    msgPublish = 17,               // publish the shared files
    msgAddShared = 18,             // add a shared file (FileMeta*)
    msgAskFileList = 20,           // ask a friend for its files (UserMeta*)
    msgOpenCall = 22,              // open a chat call (UserMeta*)
    msgAllocateDisk = 24,          // redo the disk allocation
    msgOfferPeer = 25,             // offer a peer to the downloads (Peer*, one reference released)
    msgReloadFilter = 26,          // reload the search-result filter
    msgMergeServerList = 27,       // merge a server list (zq_str*, freed)
};

struct Message {
    MessageCode code;
    // The argument; its kind depends on the code, and may be null.
    void* data;
};
