/*
 * Reads user records out of the service's XML answers and sends the account's user operations,
 * keeping the loaded list in a Users object and its count in gUsersLoaded. User::LoadUser fills
 * one User from a user element and tracks, per text field, whether the wire text fit the code
 * page. CreateUser and UpdateUser build their requests with the shared AddUserFields and turn the
 * answer's child elements into a User through UserFromAnswer. Users::LoadUsers reads the
 * RetrieveUsers answer into a fresh vector and swaps it in only after every element has loaded, so
 * a raise partway leaves the previous list, count and gUsersLoaded untouched.
 */
#include "account/Users.h"

#include "common/Error.h"

using namespace WebRequest;

// An int16_t is enough: LoadUsers raises before a count could pass 32767, so its cast always fits.
int16_t gUsersLoaded = 0;
std::shared_ptr<Users> gUsers;

void User::LoadUser(const XmlElement& xmlElement) {
    if (xmlElement.IsNull()) return;
    // One bit per text field whose last value lost a letter in the code page.
    // An earlier load's misfit is not known by field: it stays until all six are read again.
    unsigned misfits = TextsFitCodePage ? 0u : 63u;
    // For example, a prior misfit starts misfits at 63; an element carrying only a FirstName that
    // fits clears bit 2 and leaves 61, so TextsFitCodePage stays false.
    auto text = [this, &misfits](std::string& field, unsigned bit, std::string_view wire) {
        field = TextFromWire(wire);
        misfits = WireTextFitsCodePage(wire) ? (misfits & ~bit) : (misfits | bit);
        // The flag is updated after each field, so if a later child raises, it already reflects
        // the fields read so far.
        TextsFitCodePage = misfits == 0;
    };
    xmlElement.ForEachChild([this, &text](std::string_view name, std::string_view wire) {
        if (name == "UserID") UserID = ReadLong(wire);
        else if (name == "AccountID") AccountID = ReadLong(wire);
        else if (name == "LastName") text(LastName, 1u, wire);
        else if (name == "FirstName") text(FirstName, 2u, wire);
        else if (name == "DateOfBirth") DateOfBirth = ReadDate(wire);
        else if (name == "Weight") Weight = ReadDouble(wire);
        else if (name == "Height") Height = ReadLong(wire);
        else if (name == "Sex") text(Sex, 4u, wire);
        else if (name == "Race") text(Race, 8u, wire);
        else if (name == "BMI") BMI = ReadDouble(wire);
        else if (name == "BMR") {
            // Valid is set only after ReadDouble succeeds, so a bad BMR value raises with Valid
            // unchanged, and a record without a BMR element never becomes valid.
            BMR = ReadDouble(wire);
            Valid = true;
        } else if (name == "InCaseOfEmergency") text(InCaseOfEmergency, 16u, wire);
        else if (name == "HIPAAID") text(HipaaID, 32u, wire);
    });
}

namespace {

// Shared by CreateUser and UpdateUser, so both send the user fields in the same order after their
// own leading Token (and UserID).
void AddUserFields(SoapRequest& r, const std::string& LastName, const std::string& FirstName,
                   const VbDate& DateOfBirth, double Weight, int32_t Height, const std::string& Sex,
                   const std::string& Race, double BMI, double BMR, const std::string& InCaseOfEmergency) {
    r.Text("LastName", LastName)
        .Text("FirstName", FirstName)
        .Date("DateOfBirth", DateOfBirth)
        .Double("Weight", Weight)
        .Long("Height", Height)
        .Text("Sex", Sex)
        .Text("Race", Race)
        .Double("BMI", BMI)
        .Double("BMR", BMR)
        .Text("InCaseOfEmergency", InCaseOfEmergency);
}

// Every child element is loaded into the same User, so later elements overwrite fields set by
// earlier ones; an answer with no child elements gives a default User with UserID 0.
User UserFromAnswer(const XmlElement& response) {
    User user;
    response.ForEachChildElement([&user](const XmlElement& e) { user.LoadUser(e); });
    return user;
}

}  // namespace

User User::CreateUser(const std::string& Token, const std::string& LastName, const std::string& FirstName,
                      const VbDate& DateOfBirth, double Weight, int32_t Height, const std::string& Sex,
                      const std::string& Race, double BMI, double BMR, const std::string& InCaseOfEmergency) {
    SoapRequest request("CreateUser");
    request.Text("Token", Token);
    AddUserFields(request, LastName, FirstName, DateOfBirth, Weight, Height, Sex, Race, BMI, BMR, InCaseOfEmergency);
    const auto doc = CallAccepted(request);
    User user = UserFromAnswer(doc->Select("CreateUserResponse"));
    // Without an id the user does not exist on the service: saying otherwise would let
    // the caller keep a user (and a patient's name) that nothing can find again.
    if (user.UserID == 0)
        RaiseError(vbErrTransport, "WebRequest", "The online service gave no user id for the new user");
    return user;
}

User User::UpdateUser(const std::string& Token, int32_t UserID, const std::string& LastName,
                      const std::string& FirstName, const VbDate& DateOfBirth, double Weight, int32_t Height,
                      const std::string& Sex, const std::string& Race, double BMI, double BMR,
                      const std::string& InCaseOfEmergency) {
    SoapRequest request("UpdateUser");
    request.Text("Token", Token).Long("UserID", UserID);
    AddUserFields(request, LastName, FirstName, DateOfBirth, Weight, Height, Sex, Race, BMI, BMR, InCaseOfEmergency);
    // Plain Call and no id check, unlike CreateUser: whatever the answer holds is returned as a
    // User.
    const SoapResponse doc(Call(request).Text);
    return UserFromAnswer(doc.Select("UpdateUserResponse"));
}

void User::DeleteUser(const Session& session, int32_t UserID) {
    SoapRequest request("DeleteUser");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    Call(request);
}

std::vector<User> Users::GetUsers() const {
    // An unloaded Users still yields one default User, matching what LoadUsers stores when it
    // finds none.
    if (users_.empty()) return std::vector<User>(1);
    return users_;
}

void Users::LoadUsers(const Session& session) {
    SoapRequest request("RetrieveUsers");
    request.Text("Token", session.SessionToken);
    const SoapResponse doc(Call(request).Text);

    // Read everything first; only a list read whole replaces the old one and its count.
    std::vector<User> list;
    int count = 0;
    const XmlElement result = doc.Select("RetrieveUsersResponse/RetrieveUsersResult");
    // The first pass only counts, so reserve can size the vector once; the second pass does the
    // loading.
    size_t expected = 0;
    result.ForEachChildElement([&](const XmlElement&) { ++expected; });
    list.reserve(expected);
    result.ForEachChildElement([&](const XmlElement& e) {
        // Checked before each push, so at most 32767 users load; the 32768th element raises and
        // the old list stays.
        if (count == 32767) RaiseError(vbErrOverflow);
        User user;
        user.LoadUser(e);
        list.push_back(std::move(user));
        ++count;
    });
    // An empty answer stores one default User but leaves count at 0, which is why Count, not the
    // vector size, gives the real number.
    if (list.empty()) list.resize(1);
    // Reached only when no element raised; these assignments cannot raise, so the list, count_ and
    // gUsersLoaded stay in step.
    users_ = std::move(list);
    count_ = count;
    gUsersLoaded = static_cast<int16_t>(count);
}

void Users::SetLastUser(const Session& session, int32_t UserID) {
    SoapRequest request("SetLastUser");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    Call(request);
}
