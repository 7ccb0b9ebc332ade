// A script host for paycheck tests that answers with success every call a calculation or a commit
// makes of its host (progress, events, the paycheck lock), so that a test sees only the paycheck's
// own results. Members beyond the usual ones are named at construction:
//
//   vosk::test::QuietHost quiet_{u"CallCalc"};
//   paycheck->put_Host(quiet_.get());
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/script/hostobject.h"

namespace vosk::test {

class QuietHost {
public:
    QuietHost(std::initializer_list<const char16_t*> more = {u"HandleNegativePaycheck"}) {
        for (auto m : {u"SetProgress", u"FireEvent", u"ProgressHolder", u"LockPaycheck", u"ReleasePaycheck", u"Fire"})
            Answer(m);
        for (auto m : more) Answer(m);
    }
    ~QuietHost() { object_->Release(); }
    QuietHost(const QuietHost&) = delete;
    QuietHost& operator=(const QuietHost&) = delete;

    vosk::script::HostObject* object() { return object_; }
    IDispatch* get() { return object_; }

private:
    void Answer(const char16_t* member) {
        object_->add(member, [](std::vector<VARIANT*>&, VARIANT*, WORD) { return S_OK; });
    }
    vosk::script::HostObject* object_ = new vosk::script::HostObject;
};

}  // namespace vosk::test
