// The PDF of a PCL print file, and the page plan kept beside it.
//
// The tax-form engine draws its forms once, as a page plan on the canvas (Canvas.h), and writes
// the PCL print file from it. A print file that leaves the engine carries its plan beside it, in
// "<file>.plan": a first line "vosk-pcl-plan <bytes> <fnv-1a 64 in hex>" naming the size and
// digest of the PCL file the plan made, then the plan as the canvas saves it. A PDF of a PCL file
// is that plan rendered: nothing reads the PCL bytes back. A plan whose first line does not match
// its file's bytes (the file was changed after) is not used.
//
// Whoever copies, moves, joins or deletes a print file does the same to its plan with the
// helpers below; a file of soft fonts or macros alone has no plan and draws nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/Canvas.h"

namespace vosk::forms {

// "<pclFile>.plan".
std::string PlanFileOf(const std::string& pclFile);

// Saves `plan` beside `pclFile`, as made by the file's bytes as they are now. CanvasError naming
// the file when it cannot be read or the plan cannot be written (whole or not at all).
void SavePlanBeside(const std::string& pclFile, const PagePlan& plan);
// The plan beside `pclFile` when there is one and it describes the file's bytes; else nothing,
// with the reason in `why`.
std::optional<PagePlan> LoadPlanBeside(const std::string& pclFile, std::string* why = nullptr);

// The plan of a file made by joining `inputs` in order into `output`, saved beside `output`:
// the pages of every input's plan in order (an input without a plan adds none). Call it once
// `output` holds its bytes. CanvasError when a plan beside an input does not match its input.
void JoinPlansBeside(const std::vector<std::string>& inputs, const std::string& output);
// The plan of `from` saved beside `to` once `to` holds a copy of `from`'s bytes (nothing when
// `from` has none; CanvasError as SavePlanBeside).
void CopyPlanBeside(const std::string& from, const std::string& to);
// Removes the plan beside `pclFile` (nothing when there is none).
void RemovePlanBeside(const std::string& pclFile);

// Writes the PDF of the PCL file `input` to `output`, drawn from the plan beside `input`. Answers
// "" when the PDF is there afterwards, else why it is not: "Source file not found to convert to
// PDF: '<input>'", "Unable to create the output file in the path specified: <output>", "Input
// PCL file not found to convert: '<input>'", "Unable to convert file: '<input>'   Error: <why>"
// (no plan beside it, a plan of other bytes, a plan the PDF cannot draw, a PDF that cannot be
// written; no output is left behind then) and "Converted PDF file not found: '<output>'".
// `info`, when given, hears the line said as the drawing starts.
std::string ConvertPclToPdf(const std::string& input, const std::string& output,
                            const std::function<void(const std::string&)>& info = {});

}  // namespace vosk::forms
