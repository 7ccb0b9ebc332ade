// The job system's own "MailClient" step: the message of a job written to the outbox as an
// Internet message, its headers safe from what the job's texts hold.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "outside/jobs/mail.h"
#include "outside/jobs/runner.h"
#include "outside/kvtmisc/propertiesblock.h"
#include "tests/fixtures/fixtures.h"

namespace vosk::jobs {
namespace {

std::string Packed(std::initializer_list<std::pair<const char*, const char*>> values) {
    CPropertiesBlock block;
    for (const auto& [k, v] : values) block.SetAt(k, v);
    return static_cast<const char*>(block.Pack());
}

const std::string kDate = "Fri, 15 Mar 2024 09:30:00 -0700";

TEST(MailMessage, IsAnInternetMessageWithItsRecipientsSubjectAndBody) {
    std::string to = Packed({{"ops@bureau.example", "ops@bureau.example"}, {"csr@bureau.example", "csr@bureau.example"}});
    std::string why;
    std::string text = MailMessageText(
        "0f8fad5b-d9cb-469f-a165-70867728950e",
        Packed({{"From", "payroll@bureau.example"}, {"To", to.c_str()},
                {"Subject", "Payroll Submission Warning for DEMO - Tax HOLD"},
                {"Body", "The company is on tax hold.\nCall the tax desk."}}),
        kDate, &why);
    EXPECT_EQ(text,
              "From: payroll@bureau.example\r\n"
              "To: ops@bureau.example, csr@bureau.example\r\n"
              "Subject: Payroll Submission Warning for DEMO - Tax HOLD\r\n"
              "Date: Fri, 15 Mar 2024 09:30:00 -0700\r\n"
              "Message-ID: <0f8fad5b-d9cb-469f-a165-70867728950e@bureau.example>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n"
              "The company is on tax hold.\r\n"
              "Call the tax desk.\r\n");
}

TEST(MailMessage, HeaderTextsCannotAddHeadersAndAreEncodedWhenNotAscii) {
    std::string to = Packed({{"ops@bureau.example", "ops@bureau.example"}});
    std::string why;
    std::string text = MailMessageText(
        "", Packed({{"To", to.c_str()}, {"Subject", "Hold\r\nBcc: everyone@example.com"}, {"Body", ""}}), kDate, &why);
    EXPECT_NE(text.find("\r\nSubject: Hold  Bcc: everyone@example.com\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(text.rfind("From: payroll@localhost\r\n", 0), 0u);  // no sender given

    text = MailMessageText("", Packed({{"To", to.c_str()}, {"Subject", "Caf\xe9"}}), kDate, &why);
    EXPECT_NE(text.find("\r\nSubject: =?UTF-8?B?Q2Fmw6k=?=\r\n"), std::string::npos) << text;
}

TEST(MailMessage, RefusesAMessageWithoutARecipientOrWithABadAddress) {
    struct Case {
        std::string to;
        const char* why;
    } const cases[] = {
        {"", "The message has no recipient"},
        {Packed({{"nobody", "nobody"}}), "Not a mail address: nobody"},
        {Packed({{"a@b.example>\r\nBcc: x@y", "a"}}), "Not a mail address: a@b.example>  Bcc: x@y"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(MailMessageText("", Packed({{"To", c.to.c_str()}, {"Subject", "s"}}), kDate, &why), "");
        EXPECT_EQ(why, c.why);
    }
}

TEST(MailMessage, AMailJobLeavesOneFileInTheOutbox) {
    vosk::fixtures::TestHome home;
    vosk::fixtures::RegisterComponents();
    std::string to = Packed({{"ops@bureau.example", "ops@bureau.example"}});
    Progress* p = Progress::Create();
    RunRequest request;
    request.progId = kMailClientProgId;
    request.co = "DEMO";
    request.properties = Packed({{"To", to.c_str()}, {"Subject", "Hold"}, {"Body", "text"}});
    RunOutcome outcome = RunJob(request, p);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    p->Release();

    RunRequest empty = request;
    empty.properties = Packed({{"Subject", "Hold"}});
    p = Progress::Create();
    RunOutcome refused = RunJob(empty, p);
    EXPECT_FALSE(refused.ok);
    p->Release();

    std::vector<std::string> files;
    DIR* dir = ::opendir((home.path() + "/outbox").c_str());
    ASSERT_TRUE(dir);
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') files.push_back(e->d_name);
    ::closedir(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find(outcome.job + ".eml"), std::string::npos) << files[0];
    std::ifstream in(home.path() + "/outbox/" + files[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("From: payroll@localhost\r\nTo: ops@bureau.example\r\nSubject: Hold\r\n", 0), 0u);
    EXPECT_NE(text.str().find("\r\n\r\ntext\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vosk::jobs
