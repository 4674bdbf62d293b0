/*
 * Stores the command word and handler as given, checking neither for null.
 */
#include "framework/Command.h"

Command::Command(const char* name, CommandHandler handler) : name(name), handler(handler) {}
