// The runtime home: the one folder that holds an installation's registry file, its default
// database and the output folders of its jobs.
#pragma once

#include <string>

namespace vosk {

// $VOSK_HOME when set, else $XDG_DATA_HOME/vosk, else ~/.local/share/vosk. The folder (and any
// missing parent) is created when it does not exist yet; a failure to create it is reported on
// stderr and shows again when a file inside it is opened. Read afresh on every call, so a
// program (or a test) may move its home by changing VOSK_HOME.
std::string RuntimeHome();

// The same folder's path, read from the environment alone: nothing is created or looked at.
std::string RuntimeHomePath();

// Creates the folder and its missing parents (like mkdir -p). False, with errno set, on failure.
bool MakeDirectories(const std::string& path);

}  // namespace vosk
