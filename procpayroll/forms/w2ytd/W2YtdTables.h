// The pages of the W-2 printed from year-to-date records, as tables of the W-2 page engine
// (procpayroll/forms/w2/W2Tables.h): the face drawn on blank paper and the value places of the
// blank-paper, three-up, two-up (Copy A) and Puerto Rico forms. Units are thousandths of an inch
// from the form's origin.
#pragma once

#include "procpayroll/forms/w2/W2Tables.h"

namespace vosk::w2ytd {

// The form layouts; `origins` are each sheet position's origin before the stock's offset.
extern const vosk::w2forms::W2Layout kBlankLayout;       // four a sheet, the print run's face drawn
// The three-up and Puerto Rico stocks take the W-2 print run's value places and faces (the face
// drawn on a sheet without the site's picture of the form) at this printer's own sheet places.
extern const vosk::w2forms::W2Layout kThreeUpLayout;     // three a sheet
extern const vosk::w2forms::W2Layout kTwoUpLayout;       // Copy A, two a sheet, values only
extern const vosk::w2forms::W2Layout kPuertoRicoLayout;  // two a sheet, copy B above, copy C below

// The origin of the form at `position` of a sheet of `capacity` forms: the layout's place plus the
// stock's offset of that position; a position past the sheet takes the first place, no offset.
vosk::w2forms::W2Point FormOrigin(const vosk::w2forms::W2Layout& layout,
                                  const std::array<vosk::w2forms::W2Point, 4>& offsets, int position, int capacity);

}  // namespace vosk::w2ytd
