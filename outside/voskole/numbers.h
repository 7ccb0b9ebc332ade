// Reals as the framework writes them out in text.
#pragma once

namespace vosk::voskole {

// A finite real as its text with 15 significant digits reads back: the figure a record stores
// when the real is written as text (a save statement written out, a field put as text). Zero
// (either sign) is 0. A real of at most four decimals below 1e11, the most common figure, is
// answered without making the text.
double AsWrittenReal(double d);

}  // namespace vosk::voskole
