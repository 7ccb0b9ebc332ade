// The installation's folders seen by role (filelocations.h).
#include "outside/components/system/filelocations.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/atl/objectrow.h"

namespace vosk::components {

std::string CSFileLocation::FolderText() {
    std::string path = Text("path");
    if (!path.empty() && path.back() == '\\') path.back() = '/';
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

HRESULT CSFileLocation::get_Folder(BSTR* pVal) { return OutText(FolderText(), pVal); }

HRESULT CSFileLocation::get_Path(BSTR* pVal) {
    if (strcasecmp(Text("folderName").c_str(), "Temp") != 0) return OutText(FolderText(), pVal);
    return NewTempFile(pVal);
}

HRESULT CSFileLocation::NewTempFile(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    const std::string folder = FolderText();
    if (folder.empty()) return Error(E_FAIL, "The " + Text("folderName") + " file location names no folder.");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string pattern = folder + "voskXXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
        return Error(E_FAIL, "No temporary file could be made in " + folder + ": " + std::strerror(errno));
    ::close(fd);
    return OutText(std::string(name.data()), pVal);
}

}  // namespace vosk::components

VOSK_OBJECT_ROW(CLSID_SFileLocation, vosk::components::CSFileLocation);
