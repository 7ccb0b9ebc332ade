// The helper component: current totals of an employee within the company's report range.
#include "outside/components/common/record.h"
#include "outside/components/help/VoskHelp.h"
#include "outside/components/help/qtrdata.h"
#include "platform/atl/servermodule.h"

CComModule _Module;

namespace vosk_midl_VOSKEMPLOYEELib {
const vosk::tlb::Library* Tables();
}
namespace vosk_midl_VOSKHELPLib {
const vosk::tlb::Library* Tables();
}

namespace vosk::components {

const vosk::tlb::Library* const* ServerLibraries(int* count) {
    static const vosk::tlb::Library* const libs[] = {vosk_midl_VOSKHELPLib::Tables(),
                                                     vosk_midl_VOSKEMPLOYEELib::Tables()};
    *count = 2;
    return libs;
}

namespace {

class CHECurrent : public CRecordEntity<CHECurrent, IKVTHECurrent>,
                   public CComCoClass<CHECurrent, &CLSID_HECurrent> {
public:
    DECLARE_REGISTRY_RESOURCEID(101)
    VOSK_RECORD_COM_MAP(CHECurrent, IKVTHECurrent)
    static const RecordDesc& Desc() { return DescOf("VoskHelp.HECurrent"); }

    VOSK_RECORD_TEXT(ID, "ID")
    VOSK_RECORD_TEXT(det, "det")
    VOSK_RECORD_TEXT(detCode, "detCode")
    VOSK_RECORD_LONG(process, "process")
    VOSK_RECORD_DOUBLE(hours, "hours")
    VOSK_RECORD_DOUBLE(amount, "amount")
    VOSK_RECORD_DOUBLE(taxableWages, "taxableWages")

    // Listings keep to the company's report range: the process numbers from its first to its
    // last. A caller that names the runs itself (the employee, with the range its company object
    // holds) gives them as its filter; without one, the company's stored range applies.
    CString BuildBulkLoadSQL(const char* filter, const char* order) override {
        std::string given = filter ? filter : "";
        if (!given.empty() && given != "0") return CKVTEntityBase::BuildBulkLoadSQL(given.c_str(), order);
        std::string range =
            "process BETWEEN (SELECT c.reptFromProcess FROM Company c WHERE c.co = HECurrent.co) AND "
            "(SELECT c.reptToProcess FROM Company c WHERE c.co = HECurrent.co)";
        return CKVTEntityBase::BuildBulkLoadSQL(range.c_str(), order);
    }
};

// An empty collection that an employee record fills with its current totals.
class CHECurrentCollection : public CRecordCollectionBase,
                             public CComCoClass<CHECurrentCollection, &CLSID_HECurrentCollection> {
public:
    DECLARE_REGISTRY_RESOURCEID(102)
    HRESULT FinalConstruct() {
        m_classId = u"VoskHelp.HECurrent";
        return CRecordCollectionBase::FinalConstruct();
    }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_HECurrent, CHECurrent)
OBJECT_ENTRY(CLSID_HECurrentCollection, CHECurrentCollection)
OBJECT_ENTRY(CLSID_HQtrData, CHQtrData)
END_OBJECT_MAP()

}  // namespace
}  // namespace vosk::components

VOSK_SERVER_MODULE(_Module, vosk::components::ObjectMap, &LIBID_VOSKHELPLib)
