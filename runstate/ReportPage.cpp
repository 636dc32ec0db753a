/*
 * Builds and writes the local HTML pages that post a sign-in, and for patient-ID accounts the
 * patient list, to the web site from the browser. SignInPageHtml assembles the address and the
 * form. WritePage names a private temporary file, writes it owner-only and renames it to .html.
 * Each written path is kept with its time so that DeletePages can remove the older pages, and an
 * atexit hook removes them at exit(). RemovePagesOfEarlierRuns clears pages that earlier runs left
 * behind.
 */
#include "runstate/ReportPage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/LoginState.h"
#include "common/Error.h"
#include "common/Utils.h"
#include "platform/Config.h"
#include "platform/FileWrite.h"
#include "platform/PathText.h"

namespace reportpage {
namespace {

// A page written in this run, with the steady-clock time used by DeletePages' age test.
struct Written {
    std::string path;
    std::chrono::steady_clock::time_point when;
};
std::vector<Written> gWritten;
// The paths of gWritten in the same order, kept separately so that PagesWritten can return a
// reference.
std::vector<std::string> gPaths;

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // Only the first occurrence is replaced. The template holds the placeholder once.
    if (at != std::string::npos) text.replace(at, from.size(), to);
}

// Every end of the program through exit() (the close, an error report that ends it, the
// hand-over to the upgrader) takes the pages along.
void DeleteAllPages() { DeletePages(); }

bool IsHex(std::string_view s) {
    // Accepts 1 to 4 uppercase hex digits: "1A2F" passes, while lowercase or a fifth digit fails.
    if (s.empty() || s.size() > 4) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

bool HasPageStem(std::string_view name, std::string_view ext) {
    // E.g. "Mov1A.html" with ".html": it is longer than 8, starts with "Mov", ends with ".html",
    // and "1A" is hex.
    return name.size() > 3 + ext.size() && name.substr(0, 3) == "Mov" &&
           name.substr(name.size() - ext.size()) == ext && IsHex(name.substr(3, name.size() - 3 - ext.size()));
}

// GetTempFile's "Mov<hex>.tmp", the page "Mov<hex>.html" and the page's own temporary file.
bool IsPageName(std::string_view name) {
    if (HasPageStem(name, ".tmp") || HasPageStem(name, ".html")) return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < 1) return false;
    // The leftover name is taken as one leading character, then a page name, then a suffix after
    // the last dot. IsLeftoverTempName judges the name against that stem.
    const std::string_view stem = name.substr(1, dot - 1);
    return HasPageStem(stem, ".html") && platform::IsLeftoverTempName(name, stem);
}

[[noreturn]] void RaiseFor(int err, const std::string& path) {
    // Disk full and permission errors keep their own numbers. Any other errno becomes a path
    // access error.
    const long n = err == ENOSPC ? vbErrDiskFull : err == EACCES || err == EPERM ? vbErrPermissionDenied
                                                                                 : vbErrPathAccess;
    RaiseError(n, "WritePage", ErrorDescription(n) + ": " + platform::QuotePath(path));
}

}  // namespace

std::string PatientList(const std::vector<HipaaUser>& table) {
    std::string list;
    for (size_t i = 0; i < table.size(); ++i) {
        // Entries "first,last,id" are joined by "|", e.g. "A,B,7|C,D,9". An empty table gives an
        // empty text.
        if (i) list += "|";
        list += table[i].FirstName + "," + table[i].LastName + "," + std::to_string(table[i].UserID);
    }
    return list;
}

std::string PercentEncode(const std::string& bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Each byte outside the unreserved set is encoded, so a password holding '&' or '=' stays
        // one query value: "a&b" gives "a%26b".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string HtmlAttribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Escapes the characters that could end the quoted attribute or open markup.
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string SignInAddress(const std::string& scheme, const std::string& host, const std::string& userName,
                          const std::string& password) {
    return scheme + "://" + host + "/logIn.asp?LoginID=" + PercentEncode(userName) +
           "&Password=" + PercentEncode(password);
}

std::string DayList(const std::vector<std::string>& days) {
    std::string list;
    for (size_t i = 0; i < days.size(); ++i) {
        if (i) list += ",";
        list += PercentEncode(days[i]);
    }
    return list;
}

std::string SleepLogQuery(const std::vector<std::string>& days) {
    return "&excludeDays=true&EnterDays=" + DayList(days);
}

std::string PageTemplate(const std::string& address, bool withPatients) {
    // The page's code page is named so that the browser posts the fields in it.
    std::string page = "<html><head><meta charset=\"windows-1252\"></head><body><form action=\"" +
                       HtmlAttribute(address) + "\" method=\"post\" id=\"postform\">";
    // The placeholder is filled later by PutPatients.
    if (withPatients) page += "<input type=\"hidden\" name=\"HIPAA\" id=\"HIPAA\" value=\"%MYELEMENTS%\">";
    page += "</form><script lang=\"javascript\">document.getElementById('postform').submit();</script></body></html>";
    return page;
}

void PutPatients(std::string& page, const std::string& patientList) {
    // The list is escaped on insertion, since names may hold quotes or ampersands.
    Replace(page, "%MYELEMENTS%", HtmlAttribute(patientList));
}

std::string PageHtml(const std::string& address, const std::optional<std::string>& patientList) {
    std::string page = PageTemplate(address, patientList.has_value());
    if (patientList) PutPatients(page, *patientList);
    return page;
}

std::string NamePage() {
    const std::string tmp = modFunc::GetTempFile("Mova");
    // An empty name means no private temporary folder was found.
    if (tmp.empty()) RaiseError(vbErrPathAccess, "WritePage", "No private temporary folder for the report page");
    return tmp;
}

void WritePageFile(const std::string& tmp, const std::string& html) {
    int err = 0;
    // Without O_CREAT the file must already exist. O_NOFOLLOW refuses a symbolic link at that
    // path.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err = errno;
    } else {
        // fchmod runs before the write, so the content is never in a file with wider permissions.
        if (::fchmod(fd, 0600) != 0 || !platform::WriteAll(fd, html.data(), html.size())) err = errno;
        // A close error is kept only when no earlier error was recorded.
        if (::close(fd) != 0 && err == 0) err = errno;
    }
    if (err != 0) {
        ::unlink(tmp.c_str());  // a part of the page may hold the password
        RaiseFor(err, tmp);
    }
}

std::string MovePage(const std::string& tmp) {
    const std::string path = tmp.substr(0, tmp.size() - 4) + ".html";  // GetTempFile's names end in ".tmp"
    // rename replaces any existing file of that name.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        RaiseFor(err, path);
    }
    // The static makes the registration happen once, at the first page moved.
    static const bool atExit = std::atexit(DeleteAllPages) == 0;
    (void)atExit;
    gWritten.push_back({path, std::chrono::steady_clock::now()});
    gPaths.push_back(path);
    return path;
}

std::string WritePage(const std::string& html) {
    const std::string tmp = NamePage();
    WritePageFile(tmp, html);
    return MovePage(tmp);
}

std::string SignInPageHtml(const std::string& query) {
    int line = 0;
    // For callers that need no step tracking: default steps, and the line is discarded.
    return SignInPageHtml(query, PageSteps{}, line);
}

std::string SignInPageHtml(const std::string& query, const PageSteps& steps, int& line) {
    // line is set before each step, so if a step raises, it names the step that was under way.
    line = steps.page;
    const std::string scheme = platform::Config::Get().Value("WebsiteScheme", "https");
    const std::string host = modFunc::WebsiteHostInUse();
    // The page posts the password: in clear only to this computer.
    if (const std::string problem = platform::PlainHttpProblem("WebsiteScheme", scheme, "the web site", host);
        !problem.empty())
        RaiseError(vbErrPermissionDenied, "WriteSignInPage", problem);
    const std::string address = SignInAddress(scheme, host, gUserName, gPassword) + query;
    std::string page = PageTemplate(address, gUseHipaa);
    // Without patient IDs the page has no hidden field and no placeholder to fill.
    if (!gUseHipaa) return page;
    line = steps.patientList;
    // A patient-ID account without patients posts an empty list rather than failing.
    const std::string patients = PatientList(gHipaaTable);
    line = steps.placeholder;
    PutPatients(page, patients);
    return page;
}

std::string WriteSignInPage(const std::string& query) { return WritePage(SignInPageHtml(query)); }

const std::vector<std::string>& PagesWritten() { return gPaths; }

void DeletePages(std::chrono::milliseconds age) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Written> kept;
    for (const Written& w : gWritten) {
        // Pages at least age old are unlinked, and a failed unlink still drops the entry. Younger
        // pages stay listed.
        if (now - w.when >= age)
            ::unlink(w.path.c_str());
        else
            kept.push_back(w);
    }
    gWritten = std::move(kept);
    gPaths.clear();
    // gPaths is rebuilt from the kept entries, so both lists keep the same order.
    for (const Written& w : gWritten) gPaths.push_back(w.path);
}

void RemovePagesOfEarlierRuns() {
    const std::string usual = modFunc::PrivateTempFolder();
    for (const std::string& folder : modFunc::PrivateTempFolders()) {
        platform::RemoveOwnFiles(folder, IsPageName);
        // The folder this run uses is kept. Any other folder is removed once its pages are gone.
        if (folder != usual) ::rmdir(folder.c_str());  // only when empty
    }
}

}  // namespace reportpage
