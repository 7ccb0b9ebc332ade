#include "outside/jobs/mail.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "outside/kvtmisc/propertiesblock.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/registry/home.h"

namespace vosk::jobs {

namespace {

void Say(IKVTProgress* progress, HRESULT (IKVTProgress::*member)(BSTR), const std::string& text) {
    BSTR b = vosk::AllocBstrFromAnsi(text.c_str());
    (progress->*member)(b);
    SysFreeString(b);
}

// A header text on one line: line breaks and other control characters become blanks.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    return out;
}

// The header text as it stands when it is plain ASCII, else as an encoded word of its UTF-8.
std::string HeaderText(const std::string& ansi) {
    std::string line = OneLine(ansi);
    bool plain = true;
    for (char c : line) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) return line;
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string utf8 = vosk::AnsiToUtf8(line), encoded;
    for (std::size_t i = 0; i < utf8.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(utf8[i]) << 16;
        if (i + 1 < utf8.size()) n |= static_cast<unsigned char>(utf8[i + 1]) << 8;
        if (i + 2 < utf8.size()) n |= static_cast<unsigned char>(utf8[i + 2]);
        encoded += kBase64[(n >> 18) & 63];
        encoded += kBase64[(n >> 12) & 63];
        encoded += i + 1 < utf8.size() ? kBase64[(n >> 6) & 63] : '=';
        encoded += i + 2 < utf8.size() ? kBase64[n & 63] : '=';
    }
    return "=?UTF-8?B?" + encoded + "?=";
}

// Whether the text looks like one mail address: something, "@", something, no blanks or
// characters that would end the header.
bool IsAddress(const std::string& text) {
    std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= text.size()) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == ';' || c == '<' || c == '>' || c == '"' ||
            static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

// The body with every line ended by CR LF, in UTF-8.
std::string BodyText(const std::string& ansi) {
    std::string utf8 = vosk::AnsiToUtf8(ansi), out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        if (c == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

std::string Rfc5322Date() {
    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 60,
                  (offset < 0 ? -offset : offset) % 60);
    return text;
}

}  // namespace

std::string MailMessageText(const std::string& job, const std::string& properties, const std::string& date,
                            std::string* why) {
    CPropertiesBlock block(properties.c_str(), 10, 0, 1);
    CPropertiesBlock to(block.GetValue("To"), 10, 0, 1);
    std::vector<std::string> recipients;
    for (int i = 0; i < to.GetCount(); ++i) {
        std::string address = static_cast<const char*>(to.GetKeyAt(i));
        if (address.empty()) continue;
        if (!IsAddress(address)) {
            *why = "Not a mail address: " + OneLine(address);
            return "";
        }
        recipients.push_back(address);
    }
    if (recipients.empty()) {
        *why = "The message has no recipient";
        return "";
    }
    std::string from = static_cast<const char*>(block.GetValue("From"));
    if (from.empty()) from = "payroll@localhost";
    if (!IsAddress(from)) {
        *why = "Not a mail address: " + OneLine(from);
        return "";
    }
    std::string text = "From: " + from + "\r\nTo: ";
    for (std::size_t i = 0; i < recipients.size(); ++i) text += (i ? ", " : "") + recipients[i];
    text += "\r\nSubject: " + HeaderText(static_cast<const char*>(block.GetValue("Subject")));
    text += "\r\nDate: " + date;
    std::string host = from.substr(from.find('@') + 1);
    text += "\r\nMessage-ID: <" + (job.empty() ? std::string("unrecorded") : job) + "@" + host + ">";
    text += "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit";
    text += "\r\n\r\n" + BodyText(static_cast<const char*>(block.GetValue("Body")));
    return text;
}

void RunMailJob(const std::string& job, const std::string& properties, IKVTProgress* progress) {
    Say(progress, &IKVTProgress::UpdateTitle, "Mail message");
    auto fail = [&](const std::string& why) {
        Say(progress, &IKVTProgress::AddError, why);
        progress->Goodbye(-1);
    };
    std::string why;
    std::string text = MailMessageText(job, properties, Rfc5322Date(), &why);
    if (text.empty()) return fail(why);

    std::string outbox = vosk::FilesHome() + "/outbox";
    if (::mkdir(outbox.c_str(), 0755) != 0 && errno != EEXIST)
        return fail("Cannot make the outbox " + outbox + ": " + std::strerror(errno));
    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::string name = std::string(stamp) + "-" + (job.empty() ? "unrecorded-" + std::to_string(::getpid()) : job);
    std::string path = outbox + "/" + name + ".eml", temp = outbox + "/." + name + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail("Cannot write " + temp + ": " + std::strerror(errno));
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    written = std::fflush(f) == 0 && written;
    written = ::fsync(::fileno(f)) == 0 && written;
    written = std::fclose(f) == 0 && written;
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::string error = std::strerror(errno);
        std::remove(temp.c_str());
        return fail("Cannot write " + path + ": " + error);
    }
    Say(progress, &IKVTProgress::UpdateInfo, "Message written to " + path);
    progress->Goodbye(0);
}

}  // namespace vosk::jobs
