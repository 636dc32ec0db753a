/*
 * Holds the sign-in globals and picks the web site host: gWebsite once start-up sets it, otherwise
 * the configured one.
 */
#include "account/LoginState.h"

#include "platform/Config.h"

std::string gUserName;
std::string gPassword;
std::string gAccountID;
bool gUseHipaa = false;
std::string gWebsite;

namespace modFunc {

std::string WebsiteHostInUse() {
    return gWebsite.empty() ? platform::Config::Get().WebsiteHost() : gWebsite;
}

}  // namespace modFunc
