// The folders the installation's jobs write their files into, as its settings in the database
// name them for every host that runs its jobs: the folder "Files" (SFolder), which each such host
// mounts at that same path, holds what the jobs write (output/, tmp/, taxforms/, the outbox, a
// relative storeroom), so a file a worker of another machine wrote lands where the bureau finds it
// and every path a row or a file names means the same file on every host. Without that setting the
// files are kept under the runtime home, as on a single machine.
#pragma once

#include <string>

namespace vosk::jobs {

// Reads the installation's folders from the data source `dsn` and makes FilesHome the folder
// "Files" (else the runtime home). Answers "" when this host can write there, else why not, naming
// the path and the setting: the folder "Files" must exist (a folder that is not mounted is never
// made in its place) and take a new file; with `storeroomToo` the storeroom's root ("Storeroom"
// service path, a relative one under FilesHome) must be a folder this host can write, or can
// make. Throws QueueError when the database fails.
std::string UseInstallationFolders(const std::string& dsn, bool storeroomToo);

// The storeroom's root folder `path` (an SService path) as a folder: "\" read as "/", a relative
// path under FilesHome, ending with "/"; "" for an empty path.
std::string StoreroomFolder(std::string path);

}  // namespace vosk::jobs
