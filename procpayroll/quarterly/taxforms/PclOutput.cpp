// The engine's PCL building blocks: the soft fonts put in front of a document, a form's
// background macro, the preparer's signature as a raster macro, the print direction, a macro
// placed at a field, and the printing of one field by its format.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "outside/kvtmisc/kvtbstr.h"
#include "outside/kvtmisc/numbers.h"
#include "outside/kvtmisc/text.h"
#include "procpayroll/forms/w2/W2Pages.h"
#include "procpayroll/quarterly/taxforms/TaxFormNames.h"
#include "procpayroll/quarterly/taxforms/TaxFormProcess.h"
#include "procpayroll/quarterly/taxforms/TaxFormSupport.h"

namespace vosk::procpayroll::quarterly {

namespace {

constexpr const char* kDefaultFont = "\x1b(8U\x1b(s0p16.67h8.5v0s0b0T\x1b(s4101t10h10v0p0s0b8U";
constexpr const char* kLinePrinterFont = "\x1b(8U\x1b(s0p16.67h8.5v0s0b0T";
constexpr const char* kOcrFont = "\x1b(91X";
constexpr const char* kCondensedFont = "\x1b(s3t11h10v0p0s0b8U";

// The two-dimensional bar-code faces: the format's prefix, the face's selection and the line
// advance (in the field's units) of each line of the value.
struct TwoDFace {
    const char* prefix;
    const char* font;
    long advance;
};
const TwoDFace kTwoDFaces[] = {
    {"(2dXS)", "\x1b(96X", 58}, {"(2dS)", "\x1b(97X", 66}, {"(2dM)", "\x1b(98X", 82}, {"(2dL)", "\x1b(99X", 96}};

bool IsFile(const CString& path) {
    struct stat st {};
    return ::stat(path.GetString(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const CString& path, std::string& bytes) {
    if (!IsFile(path)) return false;
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in) return false;
    std::stringstream all;
    all << in.rdbuf();
    if (in.bad()) return false;
    bytes = all.str();
    return true;
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
unsigned Le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// Removes `prefix` from the front of `format` when it stands there; whether it did.
bool TakePrefix(CString& format, const char* prefix, bool trimAfter) {
    const int n = static_cast<int>(std::strlen(prefix));
    if (format.Left(n) != prefix) return false;
    format = format.Mid(n);
    if (trimAfter) format.TrimRight();
    return true;
}

// The 1st January 1920: dates on or before it print as nothing.
constexpr DATE kEarliestDate = 7306;

}  // namespace

// ------------------------------------------------------------------------------ soft fonts, macros

CString CTaxFormProcess::AppendSoftFonts(const CString& target) {
    IDispatchPtr forms = Object(Use(Object(Use(m_system), "FileLocations")), "ItemByKey", {Var("TaxForms")});
    const CString folder = Text(Use(forms), "Folder");
    // A font the site does not have is not there however long the copy waits for it: it is said
    // once, and the fonts that are there are copied.
    std::vector<CString> sources;
    CString missing;
    for (std::size_t i = 0; i < kSoftFontFileCount; ++i) {
        const CString source = folder + kSoftFontFiles[i];
        struct stat st {};
        if (::stat(source, &st) == 0 && S_ISREG(st.st_mode))
            sources.push_back(source);
        else
            missing += (missing.IsEmpty() ? "" : ", ") + CString(kSoftFontFiles[i]);
    }
    if (!missing.IsEmpty())
        Warning("The soft font files " + missing + " are not in the TaxForms folder " + folder +
                ": the forms are printed without them.");
    if (!sources.empty()) CopyFileList(sources, TRUE, {target}, TRUE, FALSE, FALSE);
    return target;
}

void CTaxFormProcess::DeleteMacro(CPclFile& file) {
    m_macroFile.Empty();
    file.Write("\x1b&f" + std::to_string(m_macroId) + "Y\x1b&f8X");
}

BOOL CTaxFormProcess::SendMacroFile(const CString& macroPath, CPclFile& file) {
    DeleteMacro(file);
    m_macroFile = macroPath;
    if (macroPath.IsEmpty()) return TRUE;
    file.Write("\x1b&f" + std::to_string(m_macroId) + "Y\x1b&f0X");
    std::string bytes;
    BOOL sent = TRUE;
    if (ReadWhole(macroPath, bytes))
        file.Write(bytes);
    else
        // A form without a background names a folder or the placeholder file.
        sent = macroPath.Right(1) == "\\" || macroPath.Right(1) == "/" || macroPath.Right(7) == "xxx.pcl";
    file.Write("\x1b&f1X\x1b&f10X");
    return sent;
}

CString CTaxFormProcess::SendFormMacro(const CString& macroPath, CPclFile& file) {
    Info("Sending macro for form " + macroPath);
    if (!SendMacroFile(macroPath, file)) {
        Error("Error sending macro!  Form will not be rendered correctly!");
        Error("Verify that file " + macroPath + " exists");
    }
    m_macroSent = 1;
    return CString(std::to_string(m_macroId).c_str());
}

BOOL CTaxFormProcess::BitmapToMacro(const CString& bitmapPath, int macroId, CPclFile& file) {
    std::string bmp;
    if (!ReadWhole(bitmapPath, bmp) || bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return FALSE;
    if (Le32(bmp, 2) < bmp.size()) return FALSE;
    const std::uint32_t dataOffset = Le32(bmp, 10), headerSize = Le32(bmp, 14);
    const std::int32_t width = static_cast<std::int32_t>(Le32(bmp, 18)), height = static_cast<std::int32_t>(Le32(bmp, 22));
    const std::uint32_t compression = Le32(bmp, 30);
    if (Le16(bmp, 26) != 1 || Le16(bmp, 28) != 1 || (compression != 0 && compression != 3)) return FALSE;
    if (width <= 0 || height == 0) return FALSE;
    // The palette follows the header (and the three masks of a bit-field header of 40 bytes).
    const std::uint64_t palette = 14ull + headerSize + (compression == 3 && headerSize == 40 ? 12 : 0);
    if (palette + 8 > bmp.size()) return FALSE;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    const std::uint64_t stride = 4ull * ((static_cast<std::uint64_t>(width) + 31) / 32);
    // Every row must lie inside the file: a short or lying header is refused, never read past.
    if (dataOffset > bmp.size() || rows * stride > bmp.size() - dataOffset) return FALSE;
    const bool asIs = bmp[palette + 4] == 0 && bmp[palette + 5] == 0 && bmp[palette + 6] == 0;
    const std::size_t sent = static_cast<std::size_t>((width - 1) / 8 + 1);
    const unsigned keep = static_cast<unsigned>(width % 8);
    const unsigned char lastMask = keep ? static_cast<unsigned char>(0xFF << (8 - keep)) : 0xFF;

    std::vector<std::string> picture;
    std::string out = "\x1b&f" + std::to_string(macroId) + "Y\x1b&f0X\x1b*t300R\x1b*r0F\x1b*r1A";
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t stored = height > 0 ? rows - 1 - r : r;  // the top row first
        std::string row = bmp.substr(static_cast<std::size_t>(dataOffset + stored * stride), sent);
        for (char& c : row) c = static_cast<char>(asIs ? c : ~c);
        row.back() = static_cast<char>(static_cast<unsigned char>(row.back()) & lastMask);
        out += "\x1b*b" + std::to_string(sent) + "W" + row;
        picture.push_back(row);
    }
    out += "\x1b*rB\x1b&f1X";
    file.Write(out);
    file.DefineMacroPicture(macroId, vosk::forms::PictureFromBits(bitmapPath.str(), width, picture, 300), false);
    return TRUE;
}

// ------------------------------------------------------------------------------ placing and printing

void CTaxFormProcess::WriteDefaultFonts(CPclFile* file) {
    if (file) file->SelectFont(kDefaultFont);
}

void CTaxFormProcess::SetPrintDirection(CPclFile& file, long degrees) {
    if (degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270)
        file.Write("\x1b&a" + std::to_string(degrees) + "P");
}

void CTaxFormProcess::PrintTextAt(CPclFile& file, long x, long y, long rotation, const char* text) {
    const long cx = x / 2 + 10, cy = y / 2 - 100;
    if (rotation == 90 || rotation == 180 || rotation == 270) {
        file.Text(cx, cy, static_cast<int>(rotation), text);
        return;
    }
    file.Text(cx, cy, 0, text);
    // A direction a printer does not have turns nothing, and the direction is set back after.
    if (rotation != 0) SetPrintDirection(file, 0);
}

void CTaxFormProcess::PlaceMacro(int macroId, int horizontal, int vertical, int direction, CPclFile& file,
                                 int gridUnits) {
    const long x = gridUnits ? (horizontal - 2) * 30L : horizontal / 2 + 10;
    const long y = gridUnits ? vertical * 50L - 160 : vertical / 2 - 100;
    file.MoveTo(x, y);
    if (direction != 0) SetPrintDirection(file, direction);
    file.CallMacro(macroId);
    if (direction != 0) SetPrintDirection(file, 0);
}

void CTaxFormProcess::PrintField(CPclFile& file, IDispatch* field, const CString& value) {
    PrintFieldAt(file, field, value, 0, 0);
}

void CTaxFormProcess::PrintFieldAt(CPclFile& file, IDispatch* field, const CString& givenValue, long dx, long dy) {
    WriteDefaultFonts(&file);
    Use(IDispatchPtr(field));
    long x = Long(field, "X") + dx, y = Long(field, "Y") + dy;
    // A field whose definition gives it no place (x and y both 0) would print above the page: it
    // is not printed, and said once for its form.
    if (Long(field, "X") == 0 && Long(field, "Y") == 0) {
        const CString form = m_printingForm, number(std::to_string(Long(field, "Number")).c_str());
        if (m_unplacedFields.insert((form + "/" + number).str()).second)
            Warning("Field " + number + " of form " + form + " has no place on the form (its x and y are 0): it is not printed.");
        return;
    }
    CString format = Text(field, "Format");
    const bool numeric = Long(field, "IsNumeric") != 0;
    LONG decimals = Long(field, "Decimals");
    const bool printZero = Long(field, "PrintZero") != 0;
    const bool isDate = Long(field, "IsDate") != 0;
    const double multiplier = Double(field, "Multiplier");
    const long rotation = Long(field, "Rotation");
    CString value = givenValue;

    const bool lp = TakePrefix(format, "(lp)", true);
    const bool ocr = TakePrefix(format, "(ocr)", true);
    const bool barCode = TakePrefix(format, "(3of9)", true);
    const TwoDFace* twoD = nullptr;
    for (const TwoDFace& face : kTwoDFaces)
        if (!twoD && TakePrefix(format, face.prefix, false)) {
            twoD = &face;
            file.SelectFont(face.font);
        }
    const bool zero = TakePrefix(format, "(z)", false);
    const bool condensed = TakePrefix(format, "(cs)", true);
    if (condensed) file.SelectFont(kCondensedFont);
    const bool brackets = TakePrefix(format, "(bn)", true);
    if (lp) file.SelectFont(kLinePrinterFont);
    if (ocr) file.SelectFont(kOcrFont);
    auto restore = [&] {
        if (lp || ocr || condensed || twoD) WriteDefaultFonts(&file);
    };

    if (isDate && value.Find('/') < 0) {
        const DATE days = std::atof(value);
        COleDateTime date(days);
        value.Empty();
        if (date.GetStatus() == COleDateTime::valid && days > kEarliestDate) value = date.Format("%m/%d/%Y");
    }
    if (barCode) {
        CString numbers = format;
        numbers.Trim();
        const int blank = numbers.Find(' ');
        const double narrow = std::atof(blank < 0 ? numbers : numbers.Left(blank));
        const double tall = blank < 0 ? 0 : std::atof(numbers.Mid(blank + 1));
        PCL3of9(file, value, x / 1000.0, y / 1000.0, narrow, tall);
        restore();
        return;
    }
    if (twoD) {
        CString line;
        auto print = [&] {
            line.Trim();
            PrintTextAt(file, x, y, rotation, line);
            y += twoD->advance;
            line.Empty();
        };
        for (int i = 0; i < value.GetLength(); ++i) {
            const char c = value[i];
            if (c == '\n')
                print();
            else if (c != '\r')
                line += c;
        }
        // The last line needs no line feed of its own to be printed.
        if (!line.IsEmpty()) print();
        restore();
        return;
    }
    if (isDate && !format.IsEmpty()) {
        COleDateTime date;
        if (date.ParseDateTime(value) && date.GetStatus() == COleDateTime::valid &&
            static_cast<DATE>(date) > kEarliestDate)
            PrintTextAt(file, x, y, rotation, date.Format(format));
        restore();
        return;
    }
    if (numeric) {
        value.Trim();
        const bool given = !value.IsEmpty();
        if (multiplier != 0) {
            // The amount scaled keeps the sign a trailing minus ("42-") gives it.
            double amount = std::atof(value);
            if (given && value[value.GetLength() - 1] == '-' && amount > 0) amount = -amount;
            value.Format("%f", round(amount, 8) * multiplier);
        }
        int places = 0;
        for (int i = 0; i < format.GetLength(); ++i) places += format[i] == '#' || format[i] == '@';
        value.Trim();
        const bool negative = !value.IsEmpty() && (value[0] == '-' || value[value.GetLength() - 1] == '-');
        CString digits;
        for (int i = 0; i < value.GetLength(); ++i)
            if ((value[i] >= '0' && value[i] <= '9') || value[i] == '.') digits += value[i];
        if (decimals > 10) decimals = 0;
        const double number = round(std::atof(digits), static_cast<int>(decimals));
        if (number == 0) {
            if (!printZero && !(zero && given)) {
                restore();
                return;
            }
            value = CString(std::string(static_cast<std::size_t>(decimals) + 1, '0').c_str());
        } else {
            value = fmtd(number * std::pow(10.0, static_cast<double>(decimals)), 1, 0);
            const int width = format.Left(1) == "." ? decimals : decimals + 1;
            PadL(value, width, '0');
            if (negative) {
                if (brackets) {
                    value = "(" + value + ")";
                    format += "#";
                    ++places;
                } else {
                    value = "-" + value;
                }
            }
        }
        PadL(value, places, ' ');
    }
    if (format.IsEmpty()) {
        PrintTextAt(file, x, y, rotation, value);
    } else {
        CString out;
        int next = 0;
        for (int i = 0; i < format.GetLength() && next < value.GetLength(); ++i) {
            const char f = format[i];
            if (f != '#' && f != '@' && f != '^') {
                out += f;
                continue;
            }
            char c = value[next++];
            if (f == '@' && (c < '0' || c > '9')) c = '0';
            if (f == '^') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += c;
        }
        PrintTextAt(file, x, y, rotation, out);
    }
    restore();
}

// ------------------------------------------------------------------------------ bar codes

void CTaxFormProcess::PCL3of9(CPclFile& file, const CString& value, double xInches, double yInches, double narrow,
                              double height) {
    // Code 39 at (x, y) inches from the logical page: `narrow` dots a thin element (3 when none
    // is given), wide ones 2.5 times that, `height` dots tall (a quarter inch when none is given).
    if (narrow <= 0) narrow = 3;
    if (height <= 0) height = 75;
    const double left = xInches * 300, top = yInches * 300;
    const std::vector<vosk::w2forms::W2Bar> bars = vosk::w2forms::Code39Bars(value.str(), left, narrow);
    if (bars.empty()) {
        Warning("The bar code \"" + value + "\" has a character a bar code cannot carry: it is not printed.");
        return;
    }
    for (const auto& bar : bars) file.Bar(bar.x, top, bar.width, height);
}

}  // namespace vosk::procpayroll::quarterly
