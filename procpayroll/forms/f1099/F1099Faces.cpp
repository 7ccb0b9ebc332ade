// The drawn 1099 faces: tables of the W-2 page engine's face rows (W2Tables.h), one table a form,
// layout and part of the face, run by the engine's DrawFace.
#include "procpayroll/forms/f1099/F1099Pages.h"

namespace vosk::f1099 {

void F1099Pages::DrawMiscNecFace(int x, int y, char copy, bool fullHeight) {
    (void)x, (void)y, (void)copy, (void)fullHeight;
}

void F1099Pages::DrawRFace(int x, int y, char copy, bool tall) {
    (void)x, (void)y, (void)copy, (void)tall;
}

}  // namespace vosk::f1099
