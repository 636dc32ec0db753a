/*
 * Sends the account service's calibration, heart-rate energy, settings and device calls as SOAP
 * requests, and for the two retrievals copies the reply's child elements into the object's fields.
 * Each method builds a SoapRequest named after the operation, adds the token and its arguments in
 * order, and passes it to Call. The Create methods ignore the reply. A load sets Valid only when
 * one chosen last element arrives, so a reply without it leaves Valid as it was.
 */
#include "account/Calibration.h"

#include "account/SoapMessage.h"

using namespace WebRequest;

void Calibration::LoadCalibration(const Session& session, int32_t UserID) {
    SoapRequest request("RetrieveCalibration");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    // The reply text is parsed once, and its result element is walked child by child below.
    const SoapResponse doc(Call(request).Text);
    doc.Select("RetrieveCalibrationResponse/RetrieveCalibrationResult")
        .ForEachChild([this](std::string_view name, std::string_view text) {
            // Names are compared exactly and unknown elements are ignored. A field whose element
            // is absent keeps whatever value it held before the call.
            if (name == "AccountID") AccountID = ReadLong(text);
            else if (name == "DateOfCalibration") DateOfCalibration = ReadDate(text);
            else if (name == "WalkSlope") WalkSlope = ReadDouble(text);
            else if (name == "RunSlope") RunSlope = ReadDouble(text);
            else if (name == "RunIntercept") RunIntercept = ReadDouble(text);
            else if (name == "JogSlope") JogSlope = ReadDouble(text);
            else if (name == "JogIntercept") {
                JogIntercept = ReadDouble(text);
                // Valid depends on this element alone. If JogIntercept arrives but WalkSlope does
                // not, Valid is still true and WalkSlope keeps its old value.
                Valid = true;
            }
        });
}

void Calibration::CreateCalibration(const std::string& Token, int32_t UserID, const VbDate& DateOfCalibration,
                                    double WalkSlope, double RunSlope, double RunIntercept, double JogSlope,
                                    double JogIntercept) {
    SoapRequest request("CreateCalibration");
    // UserID is an int32_t sent through Long. The date goes as a DateTime element, and each slope
    // and intercept goes as a Double.
    request.Text("Token", Token)
        .Long("UserID", UserID)
        .DateTime("DateOfCalibration", DateOfCalibration)
        .Double("WalkSlope", WalkSlope)
        .Double("RunSlope", RunSlope)
        .Double("RunIntercept", RunIntercept)
        .Double("JogSlope", JogSlope)
        .Double("JogIntercept", JogIntercept);
    Call(request);
}

void HREESlope::LoadHREESlope(const Session& session, int32_t UserID) {
    SoapRequest request("RetrieveHREESlope");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    const SoapResponse doc(Call(request).Text);
    doc.Select("RetrieveHREESlopeResponse/RetrieveHREESlopeResult")
        .ForEachChild([this](std::string_view name, std::string_view text) {
            // The reply uses lower-case-first names (calibrationRatio), while CreateHREESlope
            // sends capitalised ones (CalibrationRatio). Matching here must follow the reply's
            // spelling.
            if (name == "calibrationRatio") CalibrationRatio = ReadDouble(text);
            else if (name == "baselineHR") BaselineHR = ReadLong(text);
            else if (name == "avgWorkHR") AvgWorkHR = ReadLong(text);
            else if (name == "avgWorkCalories") AvgWorkCalories = ReadDouble(text);
            else if (name == "lowHR") lowHR = ReadLong(text);
            else if (name == "lowAct") LowAct = ReadLong(text);
            else if (name == "midHR") MidHR = ReadLong(text);
            else if (name == "midAct") MidAct = ReadLong(text);
            else if (name == "maxAct") {
                MaxAct = ReadLong(text);
                // As in LoadCalibration, only maxAct sets Valid, whatever the other elements did.
                Valid = true;
            }
        });
}

void HREESlope::CreateHREESlope(const std::string& Token, int32_t UserID, double CalibrationRatio,
                                int32_t BaselineHR, int32_t AvgWorkHR, double AvgWorkCalories, int32_t lowHR,
                                int32_t LowAct, int32_t MidHR, int32_t MidAct, int32_t MaxAct) {
    SoapRequest request("CreateHREESlope");
    // Element names start with a capital except "lowHR". The heart rates and activity levels go as
    // Long and the two ratios as Double.
    request.Text("Token", Token)
        .Long("UserID", UserID)
        .Double("CalibrationRatio", CalibrationRatio)
        .Long("BaselineHR", BaselineHR)
        .Long("AvgWorkHR", AvgWorkHR)
        .Double("AvgWorkCalories", AvgWorkCalories)
        .Long("lowHR", lowHR)
        .Long("LowAct", LowAct)
        .Long("MidHR", MidHR)
        .Long("MidAct", MidAct)
        .Long("MaxAct", MaxAct);
    Call(request);
}

void Settings::CreateSettings(const std::string& Token, const std::string& Version, const std::string& Language,
                              const std::string& Country, const std::string& DateFormat,
                              const std::string& TimeFormat, const std::string& Units,
                              const std::string& SoftwareVersion) {
    SoapRequest request("CreateSettings");
    // All eight values go as text elements, unchanged.
    request.Text("Token", Token)
        .Text("Version", Version)
        .Text("Language", Language)
        .Text("Country", Country)
        .Text("DateFormat", DateFormat)
        .Text("TimeFormat", TimeFormat)
        .Text("Units", Units)
        .Text("SoftwareVersion", SoftwareVersion);
    Call(request);
}

void Device::CreateDevice(const std::string& Token, const std::string& SerialNumber, const std::string& Firmware,
                          const std::string& Software) {
    SoapRequest request("CreateDevice");
    // The serial number, firmware and software are sent as text, with no check on their content.
    request.Text("Token", Token).Text("SerialNumber", SerialNumber).Text("Firmware", Firmware).Text("Software", Software);
    Call(request);
}

void Device::CreateDeviceReset(const std::string& Token, const std::string& SerialNumber, int32_t NumResets) {
    SoapRequest request("CreateDeviceReset");
    // The reset count goes as a Long element after the serial number.
    request.Text("Token", Token).Text("SerialNumber", SerialNumber).Long("NumResets", NumResets);
    Call(request);
}
