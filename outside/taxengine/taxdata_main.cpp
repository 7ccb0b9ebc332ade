// vosk-taxdata DATA_DIR: writes the schema file that loads the tax-data files of DATA_DIR into
// STaxTable (db/schema/022_tax_tables.sql is its output for db/taxdata).
#include <cstdio>
#include <iostream>

#include "outside/taxengine/schema.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vosk-taxdata DATA_DIR > db/schema/022_tax_tables.sql\n";
        return 2;
    }
    try {
        std::cout << vosk::tax::TaxDataSchema(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "vosk-taxdata: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
