// The installation's folders seen by role, as the filing steps ask for their temporary and
// output folders.
#pragma once

#include <string>

#include "outside/components/common/record.h"
#include "outside/components/common/records.h"
#include "outside/components/system/VoskSystem.h"

namespace vosk::components {

inline constexpr UINT IDR_SFILELOCATION = 175;

// One SFolder row by its role (folderName). Folder is the row's path with its trailing "/". Path
// is the same folder, except for "Temp": each read creates a new empty file "<folder>vosk*.tmp"
// (the folder made first when missing) and names it, so that no two reads share a file, as
// NewTempFile does in any folder.
class CSFileLocation : public CRecordEntity<CSFileLocation, IKVTSFileLocation>,
                       public CComCoClass<CSFileLocation, &CLSID_SFileLocation> {
public:
    VOSK_RECORD_CLASS(CSFileLocation, IKVTSFileLocation, "VoskSystem.SFileLocation", IDR_SFILELOCATION)
    HRESULT get_Folder(BSTR* pVal) override;
    HRESULT get_Path(BSTR* pVal) override;
    // A new empty file "<folder>vosk*.tmp" (the folder made first when missing), named.
    HRESULT NewTempFile(BSTR* pVal) override;
    VOSK_RECORD_TEXT(folderName, "folderName")

    // The roles the filing steps use, each with its folder under the runtime home when the
    // installation names none.
    struct DefaultRole {
        const char* role;
        const char* underHome;
    };
    static constexpr DefaultRole kDefaults[] = {
        {"Temp", "tmp/"}, {"EFile", "output/efile/"}, {"TaxForms", "taxforms/"}, {"ReportsPortal", "output/portal/"}};

private:
    std::string FolderText();
};

}  // namespace vosk::components
