// The values of a bulk load's '?' markers, gathered while the load's text is made.
#pragma once

#include <vector>

#include "platform/sql/sql.h"

class CKVTEntityBase;

namespace vosk::voskole {

// A load that runs the text it asks a record for (a collection's fill) opens one of these for
// the record around BuildBulkLoadSQL and the query. While it is open, the record writes its
// parent's text values as '?' markers and gives their values here, in the order of the markers:
// every load of a kind is then one text whatever the parent, which the database keeps parsed and
// prepared. Without one (a caller that only reads the text, a script asking for it), the text
// carries the values written out.
// A class with its own text (an override that does not call the base) gives its values here
// itself when For(this) finds one, or writes them out as before.
class BulkLoadValues {
public:
    explicit BulkLoadValues(const CKVTEntityBase* record);
    ~BulkLoadValues();
    BulkLoadValues(const BulkLoadValues&) = delete;
    BulkLoadValues& operator=(const BulkLoadValues&) = delete;

    // The gathering open on this thread for `record`, or null: only the innermost one counts, so
    // a load made for another record while the text is made (a lookup of a setting) writes its
    // values out.
    static BulkLoadValues* For(const CKVTEntityBase* record);

    std::vector<sql::Value> values;

private:
    const CKVTEntityBase* record_;
    BulkLoadValues* outer_;
};

}  // namespace vosk::voskole
