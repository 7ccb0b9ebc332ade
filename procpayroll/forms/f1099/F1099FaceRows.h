// The builders of the drawn 1099 faces' rows, in 1/600 inch from the form's corner: the face-row
// builders every drawn face shares (procpayroll/forms/w2/FaceRows.h), with the text offsets of the
// 1099 faces' groups.
#pragma once

#include "procpayroll/forms/w2/FaceRows.h"

namespace vosk::f1099::facerows {

using vosk::w2forms::FaceKind;
using vosk::w2forms::W2FaceRow;
using vosk::w2forms::W2Font;
using namespace vosk::w2forms::facerows;

// Text offsets of the groups.
inline constexpr int kLeftCaption = 30, kTitle = 0, kBoxCaption = 100, kNumber = 15;

}  // namespace vosk::f1099::facerows
