// The web report and web sleep-log pages as either window writes them: the address, the
// day and patient lists, and the page's exact text with every outside value escaped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runstate/ReportPage.h"

namespace {

// The fixed tail of every page: it closes the form and a script submits the form with id postform
// as soon as the page loads.
constexpr const char* kScript =
    "</form><script lang=\"javascript\">document.getElementById('postform').submit();</script></body></html>";

// DayList percent-encodes each date ('/' becomes %2F) and joins them with commas, while
// PatientList joins first name, last name and number with '|', leaving out the fourth field.
TEST(ReportPageTest, PageBuildersExactStrings) {
    EXPECT_EQ(reportpage::DayList({"12/14/2026"}), "12%2F14%2F2026") << "one day, no comma";
    EXPECT_EQ(reportpage::DayList({"12/14/2026", "1/1/2027"}), "12%2F14%2F2026,1%2F1%2F2027");
    EXPECT_EQ(reportpage::SleepLogQuery({"12/14/2026", "1/1/2027"}),
              "&excludeDays=true&EnterDays=12%2F14%2F2026,1%2F1%2F2027");
    EXPECT_EQ(reportpage::PatientList({{12, "Ann", "Lee", "P1"}, {345, "Bo", "Kim", "P2"}}), "Ann,Lee,12|Bo,Kim,345");
    EXPECT_EQ(reportpage::PatientList({{12, "Ann", "Lee", "P1"}}), "Ann,Lee,12") << "one patient, no bar";

    const std::string address = reportpage::SignInAddress("https", "site.movanta.example", "demo", "demo");
    // Without a patient list there is no hidden HIPAA input, and each '&' of the action address is
    // written as &amp;.
    EXPECT_EQ(reportpage::PageHtml(address + reportpage::SleepLogQuery({"12/14/2026", "12/15/2026"}), std::nullopt),
              std::string("<html><head><meta charset=\"windows-1252\"></head><body><form action=\"https://"
                          "site.movanta.example/logIn.asp?LoginID=demo&amp;Password=demo&amp;excludeDays=true&amp;"
                          "EnterDays=12%2F14%2F2026,12%2F15%2F2026\" method=\"post\" id=\"postform\">") +
                  kScript);
    // The apostrophe, '&' and the quotes are escaped, but byte 0xEB passes unchanged because the
    // page declares windows-1252.
    EXPECT_EQ(reportpage::PageHtml(address, std::string("Zo\xEB,O'Neil & \"Co\",7")),
              std::string("<html><head><meta charset=\"windows-1252\"></head><body><form action=\"https://"
                          "site.movanta.example/logIn.asp?LoginID=demo&amp;Password=demo\" method=\"post\" "
                          "id=\"postform\"><input type=\"hidden\" name=\"HIPAA\" id=\"HIPAA\" "
                          "value=\"Zo\xEB,O&#39;Neil &amp; &quot;Co&quot;,7\">") +
                  kScript);
}

// Every end through exit() (an error report that ends the program, the hand-over to the
// upgrader) takes the written pages along, whichever window wrote them.
TEST(ReportPageTest, AnyEndOfTheProgramRemovesThePages) {
    // The page is written in a forked child, so that its std::exit ends the child and not the
    // test; the pipe carries the page's path back.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string path;
        try {
            // If writing fails, _exit(2) skips the exit-time removal, and the parent's exit-code
            // check then fails.
            path = reportpage::WritePage("<html>secret</html>");
        } catch (...) {
            ::_exit(2);
        }
        path += "\n";
        (void)!::write(pipeFds[1], path.data(), path.size());
        ::close(pipeFds[1]);
        // std::exit and not _exit, so that the exit-time removal under test runs.
        std::exit(0);
    }
    ::close(pipeFds[1]);
    std::string path;
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') path += c;
    ::close(pipeFds[0]);
    int status = 0;
    // Waiting for the child first makes sure its removal has finished before the file is checked.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

}  // namespace
