#pragma once

#include "platform/Status.h"

#include <string>

// The manager's entry in the user's autostart folder (freedesktop Desktop Application Autostart): the desktop
// starts the program at logon while the file quorman.desktop is there.

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is an absolute path, else ~/.config/autostart (the home folder
// from HOME, else from the user database). Empty when no home folder is known.
std::string AutostartFolder();

// The entry's text for the program at executable. Fails when the path holds a control character or bytes that
// are not UTF-8, which a desktop entry cannot carry, or a percent sign, which desktops built on GLib cannot start.
Result<std::string> AutostartEntryText(const std::string& executable);

// Writes the entry into folder (made, owner-only, when missing) in one step: a reader sees the old entry or the
// new one, never a part.
Status WriteAutostartEntry(const std::string& executable, const std::string& folder = AutostartFolder());
// Deletes the entry; an entry that is not there is no error.
Status RemoveAutostartEntry(const std::string& folder = AutostartFolder());
bool AutostartEntryExists(const std::string& folder = AutostartFolder());
