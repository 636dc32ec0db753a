#pragma once
// The web report and the web sleep log: the site's sign-in address and the page that
// posts to it. The page is always used, also without a patient list, so that the password
// never stands in an address handed to another program; it goes owner-only into the
// private temporary folder and is deleted once the browser has had it, at the latest when
// the client ends. The main window and the exchange window share it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "account/HipaaStore.h"

namespace reportpage {

// Each record "first,last,id", joined by "|".
std::string PatientList(const std::vector<HipaaUser>& table);
// Every byte other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string PercentEncode(const std::string& bytes);
// The text for a double-quoted HTML attribute value.
std::string HtmlAttribute(const std::string& text);
// scheme "://" host "/logIn.asp?LoginID=" user "&Password=" password, both percent-encoded.
std::string SignInAddress(const std::string& scheme, const std::string& host, const std::string& userName,
                          const std::string& password);
// The days of an upload for the sleep-log address: each date percent-encoded, joined by ",".
std::string DayList(const std::vector<std::string>& days);
// What the sleep-log address adds to the sign-in address.
std::string SleepLogQuery(const std::vector<std::string>& days);
// The one-line page that posts the form "postform" to the address, with the hidden field
// "HIPAA" holding the patient list when there is one. Code-page text (Windows-1252).
std::string PageHtml(const std::string& address, const std::optional<std::string>& patientList);
// PageHtml in its two steps: the page with the placeholder "%MYELEMENTS%" as the field's
// value (with the field or without it), then the list put in place of the placeholder.
std::string PageTemplate(const std::string& address, bool withPatients);
void PutPatients(std::string& page, const std::string& patientList);

// The page's three steps, each raising VbError when it cannot be done (and then leaving no
// file of the page behind): a new owner-only file "Mova....tmp" of the private temporary
// folder reserves the name; the page is written whole into it; it is moved to its ".html"
// name, which only a whole page ever has, and kept for DeletePages. MovePage gives the
// page's path.
std::string NamePage();
void WritePageFile(const std::string& tmp, const std::string& html);
std::string MovePage(const std::string& tmp);
// The three steps in one; the page's path.
std::string WritePage(const std::string& html);
// The page that signs the account in (gUserName, gPassword) on the web site in use, with
// the query added to the sign-in address and, in patient-ID mode, the patient list of
// gHipaaTable (empty without patients).
std::string SignInPageHtml(const std::string& query = "");
// The checkpoints that name the steps of that page in the error report of the procedure
// that makes it.
struct PageSteps {
    int page = 0;         // the address and the page's template
    int patientList = 0;  // the patient list, in patient-ID mode
    int placeholder = 0;  // the list put in place of the template's placeholder
};
// SignInPageHtml, with `line` set to each step's checkpoint as the step begins.
std::string SignInPageHtml(const std::string& query, const PageSteps& steps, int& line);
// That page, written as WritePage writes it; its path.
std::string WriteSignInPage(const std::string& query = "");
// The pages written and not yet deleted.
const std::vector<std::string>& PagesWritten();
// Deletes the pages written longer ago than `age` (all of them with 0).
void DeletePages(std::chrono::milliseconds age = std::chrono::milliseconds(0));
// Removes the pages an earlier run left behind (killed, or crashed) from every private
// temporary folder of this user, and a fresh folder that is empty then. Run only by the
// one instance that runs.
void RemovePagesOfEarlierRuns();
// How long a page is kept for the browser to load it.
inline constexpr std::chrono::seconds kPageLifetime{120};

}  // namespace reportpage
