// Texas's odd rules: an employee's county as the key the writer counts by, from a county code or a
// county name through the table of Texas's 254 counties.
#include "procpayroll/statewage/states/TX.h"

#include <strings.h>

#include <iterator>
#include <string>

#include "procpayroll/statewage/functions.h"

namespace vosk::statewage {

namespace {

// Texas's counties in the order of their codes: the n-th name has code 2n - 1 (ANDERSON 1 to
// ZAVALA 507). Three names keep the spelling the table has always had (LIPCOMB, SOMERALL, WARK),
// which stored county names may use; their right spellings are accepted as well, below.
constexpr const char* kCounties[] = {
    "ANDERSON", "ANDREWS", "ANGELINA", "ARANSAS", "ARCHER", "ARMSTRONG", "ATASCOSA", "AUSTIN",
    "BAILEY", "BANDERA", "BASTROP", "BAYLOR", "BEE", "BELL", "BEXAR", "BLANCO", "BORDEN", "BOSQUE",
    "BOWIE", "BRAZORIA", "BRAZOS", "BREWSTER", "BRISCOE", "BROOKS", "BROWN", "BURLESON", "BURNET",
    "CALDWELL", "CALHOUN", "CALLAHAN", "CAMERON", "CAMP", "CARSON", "CASS", "CASTRO", "CHAMBERS",
    "CHEROKEE", "CHILDRESS", "CLAY", "COCHRAN", "COKE", "COLEMAN", "COLLIN", "COLLINSWORTH",
    "COLORADO", "COMAL", "COMANCHE", "CONCHO", "COOKE", "CORYELL", "COTTLE", "CRANE", "CROCKETT",
    "CROSBY", "CULBERSON", "DALLAM", "DALLAS", "DAWSON", "DEAF SMITH", "DELTA", "DENTON", "DE WITT",
    "DICKENS", "DIMMITT", "DONLEY", "DUVAL", "EASTLAND", "ECTOR", "EDWARDS", "ELLIS", "EL PASO",
    "ERATH", "FALLS", "FANNIN", "FAYETTE", "FISHER", "FLOYD", "FOARD", "FORT BEND", "FRANKLIN",
    "FREESTONE", "FRIO", "GAINES", "GALVESTON", "GARZA", "GILLESPIE", "GLASSCOCK", "GOLIAD",
    "GONZALES", "GRAY", "GRAYSON", "GREGG", "GRIMES", "GUADALUPE", "HALE", "HALL", "HAMILTON",
    "HANSFORD", "HARDEMAN", "HARDIN", "HARRIS", "HARRISON", "HARTLEY", "HASKELL", "HAYS", "HEMPHILL",
    "HENDERSON", "HIDALGO", "HILL", "HOCKLEY", "HOOD", "HOPKINS", "HOUSTON", "HOWARD", "HUDSPETH",
    "HUNT", "HUTCHINSON", "IRION", "JACK", "JACKSON", "JASPER", "JEFF DAVIS", "JEFFERSON", "JIM HOGG",
    "JIM WELLS", "JOHNSON", "JONES", "KARNES", "KAUFMAN", "KENDALL", "KENEDY", "KENT", "KERR",
    "KIMBLE", "KING", "KINNEY", "KLEBERG", "KNOX", "LAMAR", "LAMB", "LAMPASAS", "LA SALLE", "LAVACA",
    "LEE", "LEON", "LIBERTY", "LIMESTONE", "LIPCOMB", "LIVE OAK", "LLANO", "LOVING", "LUBBOCK", "LYNN",
    "MCCULLOCH", "MCLENNAN", "MCMULLEN", "MADISON", "MARION", "MARTIN", "MASON", "MATAGORDA",
    "MAVERICK", "MEDINA", "MENARD", "MIDLAND", "MILAM", "MILLS", "MITCHELL", "MONTAGUE", "MONTGOMERY",
    "MOORE", "MORRIS", "MOTLEY", "NACOGDOCHES", "NAVARRO", "NEWTON", "NOLAN", "NUECES", "OCHILTREE",
    "OLDHAM", "ORANGE", "PALO PINTO", "PANOLA", "PARKER", "PARMER", "PECOS", "POLK", "POTTER",
    "PRESIDIO", "RAINS", "RANDALL", "REAGAN", "REAL", "RED RIVER", "REEVES", "REFUGIO", "ROBERTS",
    "ROBERTSON", "ROCKWALL", "RUNNELS", "RUSK", "SABINE", "SAN AUGUSTINE", "SAN JACINTO",
    "SAN PATRICIO", "SAN SABA", "SCHLEICHER", "SCURRY", "SHACKELFORD", "SHELBY", "SHERMAN", "SMITH",
    "SOMERALL", "STARR", "STEPHENS", "STERLING", "STONEWALL", "SUTTON", "SWISHER", "TARRANT", "TAYLOR",
    "TERRELL", "TERRY", "THROCKMORTON", "TITUS", "TOM GREEN", "TRAVIS", "TRINITY", "TYLER", "UPSHUR",
    "UPTON", "UVALDE", "VAL VERDE", "VAN ZANDT", "VICTORIA", "WALKER", "WALLER", "WARK", "WASHINGTON",
    "WEBB", "WHARTON", "WHEELER", "WICHITA", "WILBARGER", "WILLACY", "WILLIAMSON", "WILSON", "WINKLER",
    "WISE", "WOOD", "YOAKUM", "YOUNG", "ZAPATA", "ZAVALA",
};

// The right spellings of the three names the table keeps misspelt, with their codes.
struct Spelling {
    const char* name;
    long code;
};
constexpr Spelling kSpellings[] = {{"LIPSCOMB", 295}, {"SOMERVELL", 425}, {"WARD", 475}};

}  // namespace

long GetCountyCode(std::string_view name) {
    auto same = [&](const char* entry) {
        const std::string_view e(entry);
        return e.size() == name.size() && strncasecmp(e.data(), name.data(), e.size()) == 0;
    };
    for (size_t i = 0; i < std::size(kCounties); ++i)
        if (same(kCounties[i])) return static_cast<long>(2 * i + 1);
    for (const Spelling& s : kSpellings)
        if (same(s.name)) return s.code;
    return 0;
}

int CountyCount() { return static_cast<int>(std::size(kCounties)); }
const char* CountyName(int n) { return n >= 1 && n <= CountyCount() ? kCounties[n - 1] : ""; }

}  // namespace vosk::statewage

// The county an employee is counted under: the number the county begins with, else the code of its
// name; empty when it has neither (no county is then counted for the employee's main county).
VOSK_STATEWAGE_FUNCTION(TX, county, Text) {
    const std::string county = ctx.Text("detail.county");
    long code = 0;
    for (char c : county) {
        if (c < '0' || c > '9') break;
        code = code * 10 + (c - '0');
        if (code > 99999) break;
    }
    if (code == 0) code = vosk::statewage::GetCountyCode(county);
    return vosk::statewage::Value::Of(code == 0 ? std::string() : std::to_string(code));
}
