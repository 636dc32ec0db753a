#pragma once
// What the sign-in leaves for the rest of the run, besides the service records
// (gSession, gAccount, gSubscriptionPlan, gUsers in Session.h and Users.h).
#include <string>

// The user name and password of the accepted sign-in, exactly as typed, in UTF-8 (not
// the code page: a password may hold any letter). Held in memory only: the password
// never goes into the log, the settings or a file.
extern std::string gUserName;
extern std::string gPassword;
// Session.AccountID of the accepted sign-in in decimal (names the default patient-ID file).
extern std::string gAccountID;
// Patient-ID mode: the account's users are known to the service only as "HIPAA".
extern bool gUseHipaa;
// Host of the product's web site: the configured one until start-up replaces it with the
// host the service publishes. Empty means "not set yet": readers then use the configured host.
extern std::string gWebsite;

namespace modFunc {
// gWebsite, or the configured web site host while start-up has set none.
std::string WebsiteHostInUse();
}  // namespace modFunc
