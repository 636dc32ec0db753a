#pragma once
// One user's record as the service keeps it, and the account's list of users.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/Session.h"
#include "account/SoapMessage.h"
#include "common/VbDate.h"

class User {
public:
    int32_t UserID = 0;
    int32_t AccountID = 0;
    std::string LastName;   // "HIPAA" for a patient in patient-ID mode
    std::string FirstName;  // likewise
    VbDate DateOfBirth;     // the day, at midnight
    double Weight = 0;      // pounds
    int32_t Height = 0;     // whole inches
    std::string Sex;        // "M" or "F"
    std::string Race;
    double BMI = 0;
    double BMR = 0;  // flag element
    std::string InCaseOfEmergency;
    std::string HipaaID;  // from "HIPAAID"
    bool Valid = false;   // "BMR" arrived
    // False when a text field arrived with a letter the code page lacks (held here as
    // "?"): such a record must not go into the patient-ID file, a device or back to the
    // service, or the letter would be lost for good.
    bool TextsFitCodePage = true;

    // Fills this object from one user element of a response; a null element changes
    // nothing (children matched by exact name, the later of two equal names wins). Raises on a bad value; the fields read
    // before it keep their new values.
    void LoadUser(const WebRequest::XmlElement& xmlElement);

    // "CreateUser": the new user as the service stored it (its UserID and HipaaID). A
    // refusal (fault, error status, no answer, or user id 0) raises VbError 440.
    static User CreateUser(const std::string& Token, const std::string& LastName, const std::string& FirstName,
                           const VbDate& DateOfBirth, double Weight, int32_t Height, const std::string& Sex,
                           const std::string& Race, double BMI, double BMR, const std::string& InCaseOfEmergency);
    // "UpdateUser": the user as the service answered it; an absent answer gives an empty
    // User (UserID 0).
    static User UpdateUser(const std::string& Token, int32_t UserID, const std::string& LastName,
                           const std::string& FirstName, const VbDate& DateOfBirth, double Weight, int32_t Height,
                           const std::string& Sex, const std::string& Race, double BMI, double BMR,
                           const std::string& InCaseOfEmergency);
    // "DeleteUser"; the answer is not read.
    static void DeleteUser(const Session& session, int32_t UserID);
};

class Users {
public:
    bool Valid = false;  // no operation sets it

    // A copy of the list: slots 0 to n-1 for n users. Before any load, and after a load
    // that found none, one slot holding an empty User (UserID 0): use Count() to know
    // how many real users there are.
    std::vector<User> GetUsers() const;
    // Number of users the last load read (the same value as gUsersLoaded).
    int Count() const { return count_; }

    // "RetrieveUsers". The list and its count change together or not at all: a failed
    // request or a bad value in any user leaves both as they were (and gUsersLoaded too);
    // an absent answer gives an empty list and 0.
    void LoadUsers(const Session& session);
    // "SetLastUser"; the answer is not read.
    static void SetLastUser(const Session& session, int32_t UserID);

private:
    std::vector<User> users_;
    int count_ = 0;
};

// Number of users the last LoadUsers read (0 when none).
extern int16_t gUsersLoaded;
// The account's user list, created by the sign-in or the main window when missing.
extern std::shared_ptr<Users> gUsers;
