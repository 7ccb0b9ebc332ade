// The job system's own step for "MailClient" jobs (warning mails of payroll submissions): no mail
// server is reachable from here, so the message is written, ready to send, as one file of the
// runtime home's outbox folder (outbox/<time>-<job>.eml), where a mail relay or a person picks it
// up.
//
// The job's properties: "To", a packed property block whose keys are the recipients' addresses;
// "Subject"; "Body"; "From" (the job class's default properties give it; "payroll@localhost"
// when none does). The file is an Internet message (RFC 5322): From, To, Subject, Date,
// Message-ID, MIME-Version and Content-Type headers, a blank line and the body, every line ended
// by CR LF. Texts are Windows-1252 on this side and UTF-8 in the file; a header text that is not
// plain ASCII is encoded (RFC 2047), and line breaks inside a header text become blanks, so a
// subject can never add a header. The file is written under a temporary name and renamed into
// place, so the outbox never holds half a message. A job without a recipient fails.
#pragma once

#include <string>

#include "outside/jobs/progress.h"

namespace vosk::jobs {

// The ProgID the "MailClient" job class names in SJobClass.
inline constexpr const char* kMailClientProgId = "VoskJobs.MailClient";

// The text of the message file of a job with the packed `properties`, dated `date` (an RFC 5322
// date text); "" with `why` set when it cannot be written.
std::string MailMessageText(const std::string& job, const std::string& properties, const std::string& date,
                            std::string* why);

// Writes the message of a job to the outbox; its lines go to `progress`, which gets one Goodbye.
void RunMailJob(const std::string& job, const std::string& properties, IKVTProgress* progress);

}  // namespace vosk::jobs
