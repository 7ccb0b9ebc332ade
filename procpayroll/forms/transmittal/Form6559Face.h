// The faces of the Form 6559 transmitter report drawn on plain paper where the site has no overlay
// of the blank form: face rows (procpayroll/forms/w2/W2Tables.h) in printer dots from the paper's
// corner, drawn on the report's faces by the faces' one drawing (vosk::w2forms::DrawFaceRows).
#pragma once

#include <span>

#include "procpayroll/forms/w2/W2Tables.h"

namespace vosk::forms {

extern const std::span<const vosk::w2forms::W2FaceRow> kForm6559FirstFace;
extern const std::span<const vosk::w2forms::W2FaceRow> kForm6559ContinuationFace;

}  // namespace vosk::forms
