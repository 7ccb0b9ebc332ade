// The schema file that loads the tax-data files into the system database.
#pragma once

#include <string>

#include "outside/taxengine/taxengine.h"

namespace vosk::tax {

// The whole text of db/schema/022_tax_tables.sql for the files of `dataDir`.
inline std::string TaxDataSchema(const std::string& dataDir) {
    return "-- Tax-table entries from the tax-data files of db/taxdata, each with its source.\n"
           "-- Written by vosk-taxdata from those files; do not edit: change the data files and run\n"
           "--   build/bin/vosk-taxdata db/taxdata > db/schema/022_tax_tables.sql\n\n" +
           TablesToSql(LoadTaxDataDir(dataDir)) + "GO\n";
}

}  // namespace vosk::tax
