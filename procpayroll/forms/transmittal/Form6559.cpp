#include "procpayroll/forms/transmittal/Form6559.h"

#include "procpayroll/forms/transmittal/Form6559Face.h"
#include "procpayroll/forms/w2/W2Pages.h"
#include "procpayroll/yearend/efw2/Efw2Records.h"

namespace vosk::forms {

namespace {

// What a fixed place of a page shows.
enum class Source {
    YearShort,  // the year's last two digits (years up to 1999)
    YearLong,   // "20" and those digits (years from 2000)
    Mark,       // "XX", the marks over the century printed on the form (years from 2000)
    Cross,      // "X"
    SubmittalCross,
    PageNumber,
    PageCount,
    Ein,
    Name,
    Address,
    Address2,
    CityStateZip,
    Phone,
    Contact,
};

struct Place {
    long x, y;
    Source source;
};

// The first page's head. The submittal cross stands on the resubmission line or the first
// submission line.
const Place kFirstOldYear[] = {{3650, 385, Source::YearShort}};
const Place kFirstNewYear[] = {
    {3530, 310, Source::YearLong}, {3520, 375, Source::Mark}, {3520, 385, Source::Mark}, {3520, 395, Source::Mark}};
const Place kFirstHead[] = {
    {2730, 465, Source::Cross},        {3385, 0, Source::SubmittalCross}, {3465, 600, Source::PageNumber},
    {3705, 600, Source::PageCount},    {4000, 880, Source::Ein},          {400, 1100, Source::Name},
    {400, 1200, Source::Address},      {400, 1300, Source::Address2},     {400, 1400, Source::CityStateZip},
    {3400, 1750, Source::Phone},       {400, 2100, Source::Contact},      {400, 2200, Source::Name},
    {400, 2300, Source::Address},      {400, 2400, Source::Address2},     {400, 2500, Source::CityStateZip},
};
constexpr long kResubmissionY = 2560, kFirstSubmissionY = 2320;

// A continuation page's head.
const Place kNextOldYear[] = {{4050, 535, Source::YearShort}};
const Place kNextNewYear[] = {
    {3930, 460, Source::YearLong}, {3875, 550, Source::Mark}, {3875, 560, Source::Mark}, {3875, 570, Source::Mark}};
const Place kNextHead[] = {
    {4500, 355, Source::PageNumber}, {4500, 535, Source::PageCount},  {4000, 880, Source::Ein},
    {1400, 725, Source::Name},       {1400, 800, Source::Address},    {1400, 875, Source::Address2},
    {1400, 950, Source::CityStateZip},
};

// Where an employer block's items stand: x of its texts, of the MQGE cross, of its numbers and of
// its state labels; y of the name, the MQGE cross, the EIN, the W-2 count, the first of the seven
// amounts (each next one 100 lower) and the state's taxable and withheld lines.
struct BlockPlace {
    long textX, markX, numberX, labelX;
    long nameY, markY, einY, countY, firstAmountY, taxableY, withheldY;
};
constexpr long kAmountStep = 100;
const BlockPlace kFirstPageBlocks[] = {
    {100, 2200, 1600, 25, 3930, 3900, 4180, 4450, 4550, 5350, 5450},    // row A, left
    {2500, 4650, 4000, 2500, 3930, 3900, 4180, 4450, 4550, 5350, 5450},  // row B, right
};
const BlockPlace kNextPageBlocks[] = {
    {100, 2200, 1600, 25, 1550, 1520, 1800, 2070, 2170, 2970, 3070},    // top left
    {2500, 4650, 4000, 2500, 1550, 1520, 1800, 2070, 2170, 2970, 3070},  // top right
    {100, 2200, 1600, 25, 4150, 4120, 4400, 4670, 4770, 5570, 5670},    // bottom left
    {2500, 4650, 4000, 2500, 4150, 4120, 4400, 4670, 4770, 5570, 5670},  // bottom right
};

constexpr unsigned kNumberWidth = 12;

const Font kValueFont{"Courier", 12, false};

class Writer {
public:
    Writer(const Form6559& form, int pages) : form_(form), pages_(pages) {
        std::string yy = std::to_string(form.taxYear - 1900);
        yy_ = yy.size() > 2 ? yy.substr(yy.size() - 2) : yy;
    }

    // A text at a report position, where the printer's cursor puts it.
    void Put(Page& page, long x, long y, const std::string& text) {
        auto [px, py] = PclCursor(x, y, 0);
        page.Text(static_cast<double>(px + kPclLogicalPageLeft), static_cast<double>(py), text, kValueFont);
    }

    template <std::size_t N>
    void Head(Page& page, const Place (&places)[N], int pageNumber) {
        for (const Place& p : places) {
            long y = p.source == Source::SubmittalCross ? (form_.submittalType == 1 ? kResubmissionY : kFirstSubmissionY)
                                                        : p.y;
            Put(page, p.x, y, Text(p.source, pageNumber));
        }
    }

    void Block(Page& page, const BlockPlace& at, const Form6559Employer& e) {
        using vosk::efw2::FormatAmountOrBlank;
        Put(page, at.textX, at.nameY, e.name);
        if (e.mqge) Put(page, at.markX, at.markY, "X");
        Put(page, at.textX, at.einY, e.ein);
        Put(page, at.numberX, at.countY, FormatAmountOrBlank(static_cast<double>(e.w2Count), kNumberWidth, 0));
        for (int i = 0; i < 7; ++i)
            Put(page, at.numberX, at.firstAmountY + i * kAmountStep, FormatAmountOrBlank(e.amounts[i], kNumberWidth, 2));
        if (e.stateCode.find_first_not_of(' ') == std::string::npos) return;
        Put(page, at.labelX, at.taxableY, "State of " + e.stateCode + " Taxable");
        Put(page, at.labelX, at.withheldY, "State of " + e.stateCode + " Withheld");
        Put(page, at.numberX, at.taxableY, FormatAmountOrBlank(e.stateWages, kNumberWidth, 2));
        Put(page, at.numberX, at.withheldY, FormatAmountOrBlank(e.stateTax, kNumberWidth, 2));
    }

    bool newYear() const { return form_.taxYear >= 2000; }

private:
    std::string Text(Source source, int pageNumber) const {
        switch (source) {
        case Source::YearShort: return yy_;
        case Source::YearLong: return "20" + yy_;
        case Source::Mark: return "XX";
        case Source::Cross:
        case Source::SubmittalCross: return "X";
        case Source::PageNumber: return std::to_string(pageNumber);
        case Source::PageCount: return std::to_string(pages_);
        case Source::Ein: return form_.transmitterEin;
        case Source::Name: return form_.transmitterName;
        case Source::Address: return form_.transmitterAddress;
        case Source::Address2: return form_.transmitterAddress2;
        case Source::CityStateZip: return form_.transmitterCityStateZip;
        case Source::Phone: return form_.transmitterPhone;
        case Source::Contact: return form_.contactName;
        }
        return {};
    }

    const Form6559& form_;
    int pages_;
    std::string yy_;
};

}  // namespace

int Form6559PageCount(std::size_t rows) { return static_cast<int>((rows + 5) / 4); }

std::pair<long, long> PclCursor(long x, long y, int scale) {
    if (scale == 0) return {x / 2 + 10, y / 2 - 100};
    return {(x - 2) * 30, y * 50 - 160};
}

PagePlan BuildForm6559Plan(const Form6559& form, std::string firstOverlay, std::string continuationOverlay) {
    PagePlan plan(300);
    // A face without the site's overlay carries the drawn form.
    const bool drawFirst = firstOverlay.empty(), drawNext = continuationOverlay.empty();
    const int first = plan.AddFace(kForm6559FirstMacro, std::move(firstOverlay));
    const int next = plan.AddFace(kForm6559NextMacro, std::move(continuationOverlay));
    if (drawFirst) vosk::w2forms::DrawFaceRows(plan.face(first), kForm6559FirstFace, 0, 0, {form.taxYear, 0});
    if (drawNext) vosk::w2forms::DrawFaceRows(plan.face(next), kForm6559ContinuationFace, 0, 0, {form.taxYear, 0});
    const int pages = Form6559PageCount(form.employers.size());
    Writer w(form, pages);
    const auto& rows = form.employers;
    for (int p = 1; p <= pages; ++p) {
        Page& page = plan.AddPage(p == 1 ? first : next);
        if (p == 1) {
            if (w.newYear())
                w.Head(page, kFirstNewYear, p);
            else
                w.Head(page, kFirstOldYear, p);
            w.Head(page, kFirstHead, p);
            for (std::size_t i = 0; i < 2 && i < rows.size(); ++i) w.Block(page, kFirstPageBlocks[i], rows[i]);
            continue;
        }
        if (w.newYear())
            w.Head(page, kNextNewYear, p);
        else
            w.Head(page, kNextOldYear, p);
        w.Head(page, kNextHead, p);
        // Page p holds rows 4p-6 to 4p-3.
        for (std::size_t i = 0; i < 4; ++i) {
            std::size_t row = static_cast<std::size_t>(4 * p - 6) + i;
            if (row < rows.size()) w.Block(page, kNextPageBlocks[i], rows[row]);
        }
    }
    return plan;
}

}  // namespace vosk::forms
