#include "account/Users.h"

#include "common/Error.h"

using namespace WebRequest;

int16_t gUsersLoaded = 0;
std::shared_ptr<Users> gUsers;

void User::LoadUser(const XmlElement& xmlElement) {
    if (xmlElement.IsNull()) return;
    xmlElement.ForEachChild([this](std::string_view name, std::string_view text) {
        if (name == "UserID") UserID = ReadLong(text);
        else if (name == "AccountID") AccountID = ReadLong(text);
        else if (name == "LastName") LastName = TextFromWire(text);
        else if (name == "FirstName") FirstName = TextFromWire(text);
        else if (name == "DateOfBirth") DateOfBirth = ReadDate(text);
        else if (name == "Weight") Weight = ReadDouble(text);
        else if (name == "Height") Height = ReadLong(text);
        else if (name == "Sex") Sex = TextFromWire(text);
        else if (name == "Race") Race = TextFromWire(text);
        else if (name == "BMI") BMI = ReadDouble(text);
        else if (name == "BMR") {
            BMR = ReadDouble(text);
            Valid = true;
        } else if (name == "InCaseOfEmergency") InCaseOfEmergency = TextFromWire(text);
        else if (name == "HIPAAID") HipaaID = TextFromWire(text);
    });
}

namespace {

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
    const SoapResponse doc(Call(request).Text);
    return UserFromAnswer(doc.Select("UpdateUserResponse"));
}

void User::DeleteUser(const Session& session, int32_t UserID) {
    SoapRequest request("DeleteUser");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    Call(request);
}

std::vector<User> Users::GetUsers() const {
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
    size_t expected = 0;
    result.ForEachChildElement([&](const XmlElement&) { ++expected; });
    list.reserve(expected);
    result.ForEachChildElement([&](const XmlElement& e) {
        if (count == 32767) RaiseError(vbErrOverflow);
        User user;
        user.LoadUser(e);
        list.push_back(std::move(user));
        ++count;
    });
    if (list.empty()) list.resize(1);
    users_ = std::move(list);
    count_ = count;
    gUsersLoaded = static_cast<int16_t>(count);
}

void Users::SetLastUser(const Session& session, int32_t UserID) {
    SoapRequest request("SetLastUser");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    Call(request);
}
