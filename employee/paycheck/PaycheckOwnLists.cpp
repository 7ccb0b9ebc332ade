#include "employee/paycheck/PaycheckOwnLists.h"

#include <cstddef>
#include <cstring>

#include "employee/paysetup/PaySetupLinks.h"
#include "outside/components/company/VoskCompany.h"

namespace vosk::paycheck::ownlists {

namespace {

using CollectionPtr = _com_ptr_t<IKVTCollection>;

template <class Itf>
struct ListMember {
    const char* name;
    HRESULT (Itf::*get)(IKVTCollection**);
};

// The members asked by name, with the interface member that answers each.
constexpr ListMember<IKVTCompany> kCompanyLists[] = {
    {"Jobs", &IKVTCompany::get_Jobs},
    {"Shifts", &IKVTCompany::get_Shifts},
    {"WorkersCompClasses", &IKVTCompany::get_WorkersCompClasses},
    {"DeductionCodes", &IKVTCompany::get_DeductionCodes},
    {"EarningCodes", &IKVTCompany::get_EarningCodes},
    {"TaxCodes", &IKVTCompany::get_TaxCodes},
    {"PayFrequencies", &IKVTCompany::get_PayFrequencies},
    {"CodeGroups", &IKVTCompany::get_CodeGroups},
};
constexpr ListMember<IKVTEmployee> kEmployeeLists[] = {
    {"Rates", &IKVTEmployee::get_Rates},
    {"LaborAllocations", &IKVTEmployee::get_LaborAllocations},
};
constexpr ListMember<IKVTCWorkComp> kClassLists[] = {
    {"Rates", &IKVTCWorkComp::get_Rates},
};

template <class Itf>
_com_ptr_t<Itf> Own(IUnknown* object, const IID& iid) {
    Itf* raw = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&raw))) || !raw) return _com_ptr_t<Itf>();
    return _com_ptr_t<Itf>(raw, false);
}

// Finds `member` in `table` and asks it of the object's interface `iid`; false when the table
// does not name it or the object does not answer the interface.
template <class Itf, std::size_t N>
bool OwnList(IUnknown* object, const IID& iid, const ListMember<Itf> (&table)[N], const char* member,
             CollectionPtr& out) {
    for (const ListMember<Itf>& m : table) {
        if (std::strcmp(m.name, member) != 0) continue;
        _com_ptr_t<Itf> own = Own<Itf>(object, iid);
        if (!own) return false;
        IKVTCollection* raw = nullptr;
        vosk::paysetup::Check((own->*m.get)(&raw));
        out = CollectionPtr(raw, false);
        return true;
    }
    return false;
}

}  // namespace

bool Collection(IUnknown* object, const char* member, std::initializer_list<_variant_t> args, CollectionPtr& out) {
    if (!object || !member) return false;
    if (args.size() == 0) {
        return OwnList(object, IID_IKVTCompany, kCompanyLists, member, out) ||
               OwnList(object, IID_IKVTEmployee, kEmployeeLists, member, out) ||
               OwnList(object, IID_IKVTCWorkComp, kClassLists, member, out);
    }
    // The departments of one cost-centre level.
    if (args.size() == 1 && args.begin()->vt == VT_I4 && std::strcmp(member, "Departments") == 0) {
        _com_ptr_t<IKVTCompany> company = Own<IKVTCompany>(object, IID_IKVTCompany);
        if (!company) return false;
        IKVTCollection* raw = nullptr;
        vosk::paysetup::Check(company->get_Departments(args.begin()->lVal, &raw));
        out = CollectionPtr(raw, false);
        return true;
    }
    return false;
}

bool CompanyCodes(IUnknown* company, const char* member, CollectionPtr& out) {
    if (!company || !member) return false;
    for (const char* codes : {"EarningCodes", "DeductionCodes", "TaxCodes"})
        if (std::strcmp(codes, member) == 0) return OwnList(company, IID_IKVTCompany, kCompanyLists, member, out);
    return false;
}

}  // namespace vosk::paycheck::ownlists
