/*
 * Builds the service's SOAP requests for epochs, downloads and workouts, and reads back the
 * answers that carry a value. Each operation fills a SoapRequest named after itself and posts it
 * with Call or CallAccepted. Where a value is expected, ResultText pulls the "<op>Result" text out
 * of "<op>Response", and ReadLong or ReadDateTime converts it. UploadData, UploadFinished and
 * CreateWorkout take the DownloadID that CreateDownload returns. The download operations go
 * through CallAccepted, while the epoch operations and CreateWorkout use plain Call.
 */
#include "account/Upload.h"

#include "account/SoapMessage.h"
#include "common/Error.h"

using namespace WebRequest;

namespace {

// The text of the last "<op>Result" child of "<op>Response"; false when either is missing.
bool ResultText(const SoapResponse& doc, const std::string& operation, std::string& text) {
    // found stays false unless a matching child is seen, and text is left untouched in that case.
    bool found = false;
    const std::string resultName = operation + "Result";
    doc.Select(operation + "Response").ForEachChild([&](std::string_view name, std::string_view value) {
        if (name == resultName) {
            text.assign(value);
            found = true;
        }
    });
    return found;
}

// Shared by CountEpochs and DeleteEpochs, which send the same four fields in the same order.
SoapRequest SpanRequest(const char* operation, const std::string& Token, int32_t UserID, const VbDate& Start,
                        const VbDate& End) {
    SoapRequest request(operation);
    request.Text("Token", Token).Long("UserID", UserID).DateTime("Start", Start).DateTime("End", End);
    return request;
}

}  // namespace

int32_t EPOCH::CountEpochs(const std::string& Token, int32_t UserID, const VbDate& Start, const VbDate& End) {
    // Only the reply text is used here; the HTTP status is not looked at.
    const SoapResponse doc(Call(SpanRequest("CountEpochs", Token, UserID, Start, End)).Text);
    std::string text;
    if (!ResultText(doc, "CountEpochs", text)) return 0;
    return ReadLong(text);
}

void EPOCH::DeleteEpochs(const std::string& Token, int32_t UserID, const VbDate& Start, const VbDate& End) {
    // The reply is discarded, so this returns normally unless Call itself raises.
    Call(SpanRequest("DeleteEpochs", Token, UserID, Start, End));
}

VbDate EPOCH::LastEpoch(const Session& session, int32_t UserID) {
    SoapRequest request("LastEpoch");
    request.Text("Token", session.SessionToken).Long("UserID", UserID);
    const SoapResponse doc(Call(request).Text);
    std::string text;
    if (!ResultText(doc, "LastEpoch", text)) return VbDate::DateSerial(1980, 1, 1);
    // With its time of day: the upload skips exactly the epochs up to it.
    return ReadDateTime(text);
}

int32_t Download::CreateDownload(const std::string& Token, const std::string& SerialNumber, int32_t UserID,
                                 const std::string& DateDownloaded, int32_t DownloadSize,
                                 const std::string& StartDate, const std::string& CyclePeriod,
                                 const std::string& CurrentMemoryAddress, const std::string& BatteryLifeRemaining,
                                 const std::string& Mode, const std::string& SleepProcess) {
    SoapRequest request("CreateDownload");
    request.Text("Token", Token)
        .Text("SerialNumber", SerialNumber)
        .Long("UserID", UserID)
        .Text("DateDownloaded", DateDownloaded)
        .Long("DownloadSize", DownloadSize)
        .Text("StartDate", StartDate)
        .Text("CyclePeriod", CyclePeriod)
        .Text("CurrentMemoryAddress", CurrentMemoryAddress)
        .Text("BatteryLifeRemaining", BatteryLifeRemaining)
        .Text("Mode", Mode)
        .Text("SleepProcess", SleepProcess);
    // CallAccepted is used so that a refused request raises before any id is read.
    const auto doc = CallAccepted(request);
    std::string text;
    // A missing result and an explicit 0 both end as id 0, so the one check below covers both: a
    // CreateDownloadResult of "0" raises just like an answer with no result.
    const int32_t id = ResultText(*doc, "CreateDownload", text) ? ReadLong(text) : 0;
    if (id == 0) RaiseError(vbErrTransport, "WebRequest", "The online service gave no download id");
    return id;
}

void Download::UploadData(const std::string& Token, int32_t DownloadID, const std::string& Data) {
    SoapRequest request("UploadData");
    request.Text("Token", Token).Long("DownloadID", DownloadID).Text("Data", Data);
    // The returned document is discarded: CallAccepted's own check is the only test of the answer.
    CallAccepted(request);
}

void Download::UploadFinished(const std::string& Token, int32_t DownloadID) {
    SoapRequest request("UploadFinished");
    request.Text("Token", Token).Long("DownloadID", DownloadID);
    // As in UploadData, the returned document is not read.
    CallAccepted(request);
}

void Workout::CreateWorkout(const std::string& Token, int32_t DownloadID, const VbDate& WorkoutStartTime,
                            const VbDate& WorkoutStopTime) {
    SoapRequest request("CreateWorkout");
    request.Text("Token", Token)
        .Long("DownloadID", DownloadID)
        .DateTime("WorkoutStartTime", WorkoutStartTime)
        .DateTime("WorkoutStopTime", WorkoutStopTime);
    // Plain Call, unlike the download operations, so the reply goes unchecked here.
    Call(request);
}
