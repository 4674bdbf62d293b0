/*
 * Zeroes the rate that DLS_Downloading's last tick may have left.
 */
#include "client/download/DLS_Done.h"

#include "client/download/Download.h"

DLS_Done::DLS_Done(Download* download, int statusCode) : DownloadState(download, statusCode) {
    download->setRate(0.0f);
}
