#include "procpayroll/filing/RunProperties.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "outside/kvtmisc/propertiesblock.h"
#include "procpayroll/run/Late.h"

namespace vosk::procpayroll::filing {

bool RunProperties(IKVTSJob* job, CString& text, CString& error) {
    text = Has(job, "StepProperties") ? Text(job, "StepProperties") : Text(job, "Properties");
    CPropertiesBlock block(text, 10, 0, 1);
    if (block.GetCount() != 1 || !block.HasKey("PropertiesFile")) return true;
    const CString file = block.GetValue("PropertiesFile");
    std::ifstream in(file.GetString(), std::ios::binary);
    if (!in) {
        error = "Unable to read the job's properties file " + file + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream s;
    s << in.rdbuf();
    text = s.str().c_str();
    return true;
}

}  // namespace vosk::procpayroll::filing
