// The faces of the transmittals drawn on plain paper where the site has no picture of the blank
// form: tables of face rows (procpayroll/forms/w2/W2Tables.h) run by the faces' one drawing
// (vosk::w2forms::DrawFaceRows) at each page's text origin, in its units.
#pragma once

#include <span>

#include "procpayroll/forms/w2/W2Tables.h"

namespace vosk::forms {

// Form W-3 of the years from 2011, at the text origin of the page (thousandths of an inch).
extern const std::span<const vosk::w2forms::W2FaceRow> kW3Face;
// Form 1096 (the forms before 2023 and from 2023, box 7 before 2020), at the text origin.
extern const std::span<const vosk::w2forms::W2FaceRow> kForm1096Face;

}  // namespace vosk::forms
