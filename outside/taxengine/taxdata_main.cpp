// vosk-taxdata DATA_DIR: writes the schema file that loads the tax-data files of DATA_DIR into
// STaxTable (db/schema/022_tax_tables.sql is its output for db/taxdata).
#include <cstdio>
#include <iostream>
#include <string>

#include "outside/taxengine/schema.h"

int main(int argc, char** argv) {
    const char* usage = "usage: vosk-taxdata DATA_DIR > db/schema/022_tax_tables.sql\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << usage;
        return 0;
    }
    if (argc != 2) {
        std::cerr << usage;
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
