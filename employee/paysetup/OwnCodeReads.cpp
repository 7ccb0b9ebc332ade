#include "employee/paysetup/OwnCodeReads.h"

#include "outside/components/company/VoskCompany.h"
#include "platform/com/bstr.h"

namespace vosk::paysetup {

namespace {

// The object's interface `Itf` when it has one, else null.
template <class Itf>
_com_ptr_t<Itf> Own(IUnknown* object, const IID& iid) {
    Itf* raw = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&raw))) || !raw) return nullptr;
    return _com_ptr_t<Itf>(raw, false);
}

}  // namespace

bool EarningBlocksNone(IKVTEntity* earning) {
    _com_ptr_t<IKVTCEarn> own = Own<IKVTCEarn>(earning, IID_IKVTCEarn);
    if (!own) return false;
    BSTR list = nullptr;
    if (FAILED(own->get_blockedTaxes(&list))) return false;
    const _bstr_t held(list, false);
    for (char16_t c : vosk::BstrView(list))
        if (c != u' ' && c != u'\t' && c != u',') return false;
    return true;
}

}  // namespace vosk::paysetup
