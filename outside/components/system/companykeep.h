// A process-wide keep of answers about one company's set-up (its plans, classes, status codes),
// held while the tables they were read from stand at the stamps taken before they were read.
//
// Only the latest company asked about is kept: a job worker opens a company object of its own for
// each job, so a keep of every company would hold alive the company (and its lists) of every job
// that has ended. The company is held so that its address is never taken for another company's
// while answers about it are kept. A keep asked about another company, another data source or at
// other stamps starts over, as does one that has grown to its bound; what it lets go (records, the
// company) is released after its lock is left, since releasing a record can reach the framework.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

#include "outside/components/system/keptlookups.h"

namespace vosk::components {

// `Stamps` compares with ==; `Answers` is default-constructible, swappable and has size().
template <class Stamps, class Answers>
class CompanyKeep {
public:
    explicit CompanyKeep(std::size_t most) : most_(most) {}
    CompanyKeep(const CompanyKeep&) = delete;
    CompanyKeep& operator=(const CompanyKeep&) = delete;

    // `read(answers)` under the keep's lock when it holds answers about `company` on `dsn` read
    // at `stamps`; false, without calling `read`, when it holds none.
    template <class Reader>
    bool Read(IKVTEntity* company, const std::string& dsn, const Stamps& stamps, Reader&& read) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!Holds(company, dsn, stamps)) return false;
        return read(static_cast<const Answers&>(answers_));
    }

    // `add(answers)` under the keep's lock, once the keep holds answers about `company` on `dsn`
    // read at `stamps` (starting over when it held others, or `most` answers).
    template <class Adder>
    void Add(IKVTEntity* company, const std::string& dsn, const Stamps& stamps, Adder&& add) {
        Answers dropped;
        _com_ptr_t<IKVTEntity> droppedCompany;
        std::lock_guard<std::mutex> guard(lock_);
        if (!Holds(company, dsn, stamps) || answers_.size() >= most_) {
            using std::swap;
            swap(dropped, answers_);
            if (company_.GetInterfacePtr() != company) {
                droppedCompany = std::move(company_);
                company_ = _com_ptr_t<IKVTEntity>(company);
            }
            dsn_ = dsn;
            stamps_ = stamps;
        }
        add(answers_);
        // (the guard is left before `dropped` and `droppedCompany` are destroyed)
    }

private:
    bool Holds(IKVTEntity* company, const std::string& dsn, const Stamps& stamps) const {
        return company_.GetInterfacePtr() == company && dsn_ == dsn && stamps_ == stamps;
    }

    std::mutex lock_;
    const std::size_t most_;
    _com_ptr_t<IKVTEntity> company_;
    std::string dsn_;
    Stamps stamps_{};
    Answers answers_{};
};

}  // namespace vosk::components
