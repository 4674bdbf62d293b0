/*
 * Prints the console's command summary from a fixed table of text lines. The help command walks
 * the table from first to last and sends each entry to the current user interface. The table is
 * separate from the command registrations in ConClientApp, so adding, renaming or removing a
 * command there means editing the text here by hand.
 */
#include "console/HelpCommand.h"

#include "framework/UIInterface.h"

// Entries appear in exactly this order, one per printed line, with leading tabs to indent examples
// and options under their command. Keep the comma after each entry: C++ joins neighbouring string
// literals, so a missing one would silently merge two lines into one. Backslashes are doubled in
// the source, so "c:\\program files" shows a single one.
const char* const HelpCommand::lines[] = {
    "Commands: (optional arguments)",
    "add new server: n servername",
    // A documentation address: it names no real server.
    "\tExample: n 192.0.2.10",
    "b # : remove server",
    "\tExample: b 2",
    "connect: c (#) [# is the number displayed in the server view]",
    "\tExample: c",
    "\tExample: c 2",
    "search: s searchstring (-searchtype[Audio, Video, Image, Pro, Doc, Col ])",
    "\tExample: s fat day -Audio",
    "view results: vr",
    "extend search: xs",
    "space: show space available and the amount of space needed by downloads",
    "download: d # ",
    "\tExample: d 5",
    "view downloads: vd",
    "change download: m # [option] [# is the number displayed in the download view]",
    "\toptions: c -cancel the download",
    "\toptions: p -pause the download",
    "\toptions: r -resume the download",
    "\toptions: l -change download priority to low",
    "\toptions: n -change download priority to normal",
    "\toptions: h -change download priority to high",
    "\toptions: v -view the details of the download",
    "g\t\t: get server stats",
    "name [desired name]\t: change your user name",
    "temp [dirname]\t: sets the temp directory.",
    "in [dirname]\t: sets the incoming directory.",
    "lang [string table name]\t: changes the string table used.",
    "dumax # #\t: sets the maximum download and upload bandwidth.(in KB/sec)",
    "line #\t: Sets the maximum possible download speed of your line.(in KB/sec)",
    "auto (-)\t: sets auto connect on or off(-).",
    "save (-)\t: sets 'save corrupted complete downloads' on or off(-).",
    "asr (-)\t: sets 'automatically remove dead servers' on or off(-).",
    "mcon #\t: sets max. number of connections from peers allowed to your machine.",
    "pass (name password)\t: sets the name and password to allow a remote controller",
    "\t\t\t of this client. If name ans password are left blank then the username",
    "\t\t\t and password are cleared and no remote control is allowed.",
    "\tExample: pass ulvo korbinu",
    "verbose (-)\t: sets debugging messages on or off(-).",
    "port #\t: sets the port that you listen for other clients on. Takes effect upon restart.",
    "aport #\t: sets the port that you listen for controllers on. Takes effect upon restart.",
    "vo\tview options",
    "vu\tView Uploads",
    "vq\tView Upload Queue",
    "vm\tview servers",
    "vf\tview shared files",
    "vs\tview shared directories",
    "vp\tview connections to other clients",
    "a dirname\t:add shared directory.",
    "\tExample: a usr/movies",
    "a+ dirname\t:add shared directory include subdirectories",
    "\tExample: a+ c:\\program files",
    "unshared directory: u # ",
    "\tExample: u 7",
    "disconnect: x",
    "quit: q",
    "\nhttps://tarnwick.example.org/",
};

// Worked out from the table, so it follows any added or removed entry. This needs the array
// itself: with a pointer in its place, the division would give 1 on the usual platforms.
const int HelpCommand::lineCount = sizeof lines / sizeof lines[0];

// Registered for "?". Both parameters are unused and are there to fit the handler signature.
void HelpCommand::help(Servant*, char*) {
    // Each entry goes through "%s" and not as the format itself, so a percent sign in the text
    // would print as it stands. globalUI is looked up at the time of the call, so with a
    // remote-controller interface in front the help goes through that one.
    for (int i = 0; i < lineCount; i++)
        globalUI->println("%s", lines[i]);
}
