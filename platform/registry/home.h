// The runtime home: the one folder that holds an installation's registry file, its default
// database and, unless the installation names another folder for them, the files its jobs write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vosk {

// $VOSK_HOME when set, else $XDG_DATA_HOME/vosk, else ~/.local/share/vosk. The folder (and any
// missing parent) is created when it does not exist yet; a failure to create it is reported on
// stderr and shows again when a file inside it is opened. Read afresh on every call, so a
// program (or a test) may move its home by changing VOSK_HOME.
std::string RuntimeHome();

// The same folder's path, read from the environment alone: nothing is created or looked at. The
// variables are read again only when the environment has changed since the last call.
std::string RuntimeHomePath();

// A count that moves whenever the home path changes: a caller that kept the count of its last look
// need not take the path again while it stays. Costs a look at the environment's entries.
std::uint64_t RuntimeHomeVersion();

// The process environment as the addresses of its entries, to tell cheaply whether it may have
// changed since it was taken: setenv, unsetenv and putenv all change an entry's address, add or
// drop an entry, or move the array. Comparing costs a look at each entry's address, no text.
// Not locked: its owner guards it.
class EnvironmentSnapshot {
public:
    // False when never taken or when the environment may have changed since.
    bool Same() const;
    void Take();

private:
    char** at_ = nullptr;         // environ when taken
    std::vector<char*> entries_;  // its entries then, the closing null included
    bool taken_ = false;
};

// The folder the files of the installation's jobs are kept under (output/, tmp/, taxforms/, the
// outbox): the one its settings name for every host that runs its jobs, set by the job runner as
// it starts (SetFilesHome), else the runtime home. Without a trailing "/".
std::string FilesHome();
// Names that folder for this process; "" goes back to the runtime home.
void SetFilesHome(const std::string& folder);

// Creates the folder and its missing parents (like mkdir -p). False, with errno set, on failure.
bool MakeDirectories(const std::string& path);

}  // namespace vosk
